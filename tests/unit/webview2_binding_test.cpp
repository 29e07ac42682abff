// The WebView2 binding under the page host, against scripted COM objects
// that stand in for the runtime's: every call arrives through the vtable as
// the runtime would receive it, with its arguments, and every reference
// taken is given back.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/os/text.h"
#include "core/webview/webview2/com_objects.h"
#include "core/webview/webview2/webview2_runtime.h"
#include "core/webview/webview_host.h"
#include "tests/support/fake_web_runtime.h"
#include "tests/support/temp_dir.h"

namespace korvan::webview2 {
namespace {

using Journal = std::vector<std::string>;

// A COM object with a vtable of 80 slots: 0-2 are a real IUnknown, every
// other slot runs the function the test scripted for it, or records an
// unexpected call and fails.
struct FakeState {
  // name prefixes each journal line written for this object, as in "controller.put_IsVisible(1)".
  std::string name;
  // The journal is shared by all fakes of one Runtime, so tests see calls across objects in the
  // order they happened.
  Journal* journal = nullptr;
  // refs starts at 1 for the reference the test itself holds; a binding that gives back all it
  // took leaves it at 1 again.
  LONG refs = 1;
  std::vector<std::pair<GUID, std::string>> interfaces;  // answered besides IUnknown
  std::vector<std::string> refused;                      // named in the journal when asked
  // slots maps a vtable index to its script; each script receives the raw arguments as three
  // pointer-sized integers.
  std::map<size_t, std::function<HRESULT(uintptr_t, uintptr_t, uintptr_t)>> slots;
};
// The vtable pointer comes first, so a pointer to FakeCom serves as a pointer to any COM
// interface; state points back at the owning Fake's data.
struct FakeCom {
  const void* const* vtable;
  FakeState* state;
};

// IUnknown is answered silently, listed interfaces with a journal line and anything else with a
// "no" line, so the journal shows which optional interfaces the binding probed; each success adds
// a reference.
HRESULT STDMETHODCALLTYPE fakeQueryInterface(FakeCom* self, const GUID* iid, void** out) {
  if (IsEqualIID(*iid, IID_IUnknown)) {
    *out = self;
    ++self->state->refs;
    return S_OK;
  }
  // Every matched interface returns the same object, since one table of scripted slots stands in
  // for them all.
  for (auto& [known, name] : self->state->interfaces) {
    if (IsEqualIID(*iid, known)) {
      self->state->journal->push_back(self->state->name + ".QueryInterface(" + name + ")");
      *out = self;
      ++self->state->refs;
      return S_OK;
    }
  }
  // Refusals are journaled as "(other)" because only offered interfaces carry a name.
  self->state->journal->push_back(self->state->name + ".QueryInterface(other): no");
  *out = nullptr;
  return E_NOINTERFACE;
}
// AddRef and Release only count: nothing is freed at zero, because the Fake owns the storage and
// tests read the final count.
ULONG STDMETHODCALLTYPE fakeAddRef(FakeCom* self) { return static_cast<ULONG>(++self->state->refs); }
ULONG STDMETHODCALLTYPE fakeRelease(FakeCom* self) { return static_cast<ULONG>(--self->state->refs); }
// Every slot past IUnknown reads up to three arguments as integers and runs the script stored
// under N; an unscripted slot journals "unexpected" and returns E_NOTIMPL, so the call shows up in
// the expected-journal comparison.
template <size_t N>
HRESULT STDMETHODCALLTYPE fakeSlot(FakeCom* self, uintptr_t a, uintptr_t b, uintptr_t c) {
  auto it = self->state->slots.find(N);
  if (it == self->state->slots.end()) {
    self->state->journal->push_back(self->state->name + " slot " + std::to_string(N) + ": unexpected");
    return E_NOTIMPL;
  }
  return it->second(a, b, c);
}
// The three IUnknown functions fill entries 0-2 and fakeSlot<N + 3> each later entry, so entry k
// runs the script for slot k.
template <size_t... N>
std::array<const void*, sizeof...(N) + 3> fakeVtable(std::index_sequence<N...>) {
  return {{reinterpret_cast<const void*>(&fakeQueryInterface), reinterpret_cast<const void*>(&fakeAddRef),
           reinterpret_cast<const void*>(&fakeRelease), reinterpret_cast<const void*>(&fakeSlot<N + 3>)...}};
}
// 77 generated entries plus the 3 of IUnknown give 80, covering the highest scripted slot, 71.
const auto kFakeVtable = fakeVtable(std::make_index_sequence<77>{});

// Copying is deleted because com_ holds the address of this Fake's own state_, which a copy would
// still point at.
class Fake {
 public:
  Fake(std::string name, Journal* journal) {
    state_.name = std::move(name);
    state_.journal = journal;
  }
  Fake(const Fake&) = delete;
  Fake& operator=(const Fake&) = delete;

  // as hands out the object without adding a reference, as when the runtime passes an argument the
  // callee only borrows.
  template <class I>
  I* as() {
    return reinterpret_cast<I*>(&com_);
  }
  // Hands out a reference, as a getter does.
  template <class I>
  I* give() {
    ++state_.refs;
    return as<I>();
  }
  template <class I>
  void offers(std::string name) {
    state_.interfaces.emplace_back(I::kIid, std::move(name));
  }
  // on replaces any script already set for that slot.
  void on(size_t slot, std::function<HRESULT(uintptr_t, uintptr_t, uintptr_t)> f) { state_.slots[slot] = std::move(f); }
  // Records `call` with the argument text `show` gives, and succeeds.
  void records(size_t slot, std::string call, std::function<std::string(uintptr_t, uintptr_t, uintptr_t)> show) {
    // show may be null for methods without arguments, which then journal as "()".
    on(slot, [this, call, show](uintptr_t a, uintptr_t b, uintptr_t c) {
      state_.journal->push_back(state_.name + "." + call + "(" + (show ? show(a, b, c) : "") + ")");
      return S_OK;
    });
  }
  // withdraw removes an offered interface so QueryInterface refuses it, standing in for an older
  // runtime.
  template <class I>
  void withdraw() {
    std::erase_if(state_.interfaces, [](const auto& i) { return IsEqualIID(i.first, I::kIid); });
  }
  LONG refs() const { return state_.refs; }

 private:
  FakeState state_;
  // com_ is built with a pointer to this Fake's state_, which is why the class cannot be copied.
  FakeCom com_{kFakeVtable.data(), &state_};
};

// Strings arrive as wide C-string pointers and are converted to UTF-8 for the journal.
std::string wide(uintptr_t p) { return wideToUtf8(reinterpret_cast<const wchar_t*>(p)); }
// Narrowing to int32_t shows a BOOL or enum as its value, TRUE as "1".
std::string flag(uintptr_t v) { return std::to_string(static_cast<int32_t>(v)); }

// keep holds a handler the binding passed in, as the runtime holds its handlers until it raises
// them; releaseHandlers drops them again.
template <class I>
ComPtr<I> keep(uintptr_t p) {
  return ComPtr<I>::share(reinterpret_cast<I*>(p));
}

// The runtime's side: environment, controller, web view and settings, and
// the handlers the binding gave them.
struct Runtime {
  Journal journal;
  Fake environment{"environment", &journal};
  Fake controller{"controller", &journal};
  Fake webView{"webView", &journal};
  Fake settings{"settings", &journal};
  // Makes CreateCoreWebView2Controller return E_FAIL without storing a completion handler.
  bool controllerCallFails = false;
  // Makes get_CoreWebView2 hand back null with E_FAIL.
  bool webViewMissing = false;
  // Makes get_Settings hand back null with E_NOINTERFACE.
  bool settingsMissing = false;
  // The handlers the binding registered; tests raise the runtime's events by invoking them.
  ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> environmentDone;
  ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> controllerDone;
  ComPtr<ICoreWebView2WebMessageReceivedEventHandler> messageReceived;
  ComPtr<ICoreWebView2NavigationStartingEventHandler> navigationStarting;
  ComPtr<ICoreWebView2NavigationCompletedEventHandler> navigationCompleted;
  ComPtr<ICoreWebView2ProcessFailedEventHandler> processFailed;

  // The constructor scripts every slot the binding is expected to call, at the slot numbers the
  // ABI test checks.
  Runtime() {
    // Slot 3 is CreateCoreWebView2Controller: the window argument is ignored and only the
    // completion handler is kept, for bringUp to invoke.
    environment.on(3, [this](uintptr_t, uintptr_t handler, uintptr_t) {
      journal.push_back("environment.CreateCoreWebView2Controller");
      if (controllerCallFails) return E_FAIL;
      controllerDone = keep<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(handler);
      return S_OK;
    });
    // Controller2 and Controller4 are offered by default; OptionalInterfacesAreFeatureDetected
    // withdraws them.
    controller.offers<ICoreWebView2Controller2>("Controller2");
    controller.offers<ICoreWebView2Controller4>("Controller4");
    controller.records(12, "MoveFocus", [](uintptr_t v, uintptr_t, uintptr_t) { return flag(v); });
    controller.records(23, "NotifyParentWindowPositionChanged", nullptr);
    controller.records(37, "put_AllowExternalDrop", [](uintptr_t v, uintptr_t, uintptr_t) { return flag(v); });
    controller.records(4, "put_IsVisible", [](uintptr_t v, uintptr_t, uintptr_t) { return flag(v); });
    controller.records(6, "put_Bounds", [](uintptr_t r, uintptr_t, uintptr_t) {
      const RECT* rect = reinterpret_cast<const RECT*>(r);
      return std::to_string(rect->left) + "," + std::to_string(rect->top) + "," + std::to_string(rect->right) +
             "," + std::to_string(rect->bottom);
    });
    // get_CoreWebView2 hands out a counted reference, which the binding must release for webView
    // to end at 1.
    controller.on(25, [this](uintptr_t out, uintptr_t, uintptr_t) {
      journal.push_back("controller.get_CoreWebView2");
      *reinterpret_cast<ICoreWebView2**>(out) = webViewMissing ? nullptr : webView.give<ICoreWebView2>();
      return webViewMissing ? E_FAIL : S_OK;
    });
    // The four-byte color arrives by value as one integer with A in the low byte, then R, G and B,
    // so {255, 12, 9, 8} journals as "A255 R12 G9 B8".
    controller.records(27, "put_DefaultBackgroundColor", [](uintptr_t c, uintptr_t, uintptr_t) {
      return "A" + std::to_string(c & 0xFF) + " R" + std::to_string((c >> 8) & 0xFF) + " G" +
             std::to_string((c >> 16) & 0xFF) + " B" + std::to_string((c >> 24) & 0xFF);
    });

    webView.offers<ICoreWebView2_2>("WebView_2");
    webView.offers<ICoreWebView2_3>("WebView_3");
    // get_Settings likewise hands out a counted reference unless settingsMissing is set.
    webView.on(3, [this](uintptr_t out, uintptr_t, uintptr_t) {
      journal.push_back("webView.get_Settings");
      *reinterpret_cast<ICoreWebView2Settings**>(out) =
          settingsMissing ? nullptr : settings.give<ICoreWebView2Settings>();
      return settingsMissing ? E_NOINTERFACE : S_OK;
    });
    webView.records(5, "Navigate", [](uintptr_t uri, uintptr_t, uintptr_t) { return wide(uri); });
    // Each add_ script notes a null token pointer in the journal, so a registration without one
    // breaks the expected sequence.
    webView.on(7, [this](uintptr_t handler, uintptr_t token, uintptr_t) {
      journal.push_back(std::string("webView.add_NavigationStarting") + (token ? "" : " without token"));
      navigationStarting = keep<ICoreWebView2NavigationStartingEventHandler>(handler);
      return S_OK;
    });
    webView.on(15, [this](uintptr_t handler, uintptr_t token, uintptr_t) {
      journal.push_back(std::string("webView.add_NavigationCompleted") + (token ? "" : " without token"));
      navigationCompleted = keep<ICoreWebView2NavigationCompletedEventHandler>(handler);
      return S_OK;
    });
    webView.on(25, [this](uintptr_t handler, uintptr_t token, uintptr_t) {
      journal.push_back(std::string("webView.add_ProcessFailed") + (token ? "" : " without token"));
      processFailed = keep<ICoreWebView2ProcessFailedEventHandler>(handler);
      return S_OK;
    });
    webView.records(32, "PostWebMessageAsJson", [](uintptr_t json, uintptr_t, uintptr_t) { return wide(json); });
    webView.on(34, [this](uintptr_t handler, uintptr_t token, uintptr_t) {
      journal.push_back(std::string("webView.add_WebMessageReceived") + (token ? "" : " without token"));
      messageReceived = keep<ICoreWebView2WebMessageReceivedEventHandler>(handler);
      return S_OK;
    });
    // Slot 71 lives on ICoreWebView2_3; the access kind journals as its number.
    webView.records(71, "SetVirtualHostNameToFolderMapping", [](uintptr_t host, uintptr_t folder, uintptr_t kind) {
      return wide(host) + ", " + wide(folder) + ", " + flag(kind);
    });

    // Only Settings5 is offered on settings, which the pinch-zoom call needs.
    settings.offers<ICoreWebView2Settings5>("Settings5");
    settings.records(12, "put_AreDevToolsEnabled", [](uintptr_t v, uintptr_t, uintptr_t) { return flag(v); });
    settings.records(14, "put_AreDefaultContextMenusEnabled", [](uintptr_t v, uintptr_t, uintptr_t) { return flag(v); });
    settings.records(18, "put_IsZoomControlEnabled", [](uintptr_t v, uintptr_t, uintptr_t) { return flag(v); });
    settings.records(30, "put_IsPinchZoomEnabled", [](uintptr_t v, uintptr_t, uintptr_t) { return flag(v); });
  }

  // What the binding uses to create the environment.
  EnvironmentFactory factory(HRESULT result = S_OK) {
    // Reads the arguments back through the binding's own options object, journals them with the
    // user-data folder or "(none)" when null, and stores the completion handler before returning
    // result, so a failing result models a runtime that refuses to start.
    return [this, result](PCWSTR userData, ICoreWebView2EnvironmentOptions* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
      CoTaskMemString arguments;
      options->get_AdditionalBrowserArguments(arguments.put());
      journal.push_back("create userData=" + (userData ? wideToUtf8(userData) : std::string("(none)")) +
                        " arguments=" + wideToUtf8(text(arguments)));
      environmentDone = ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(handler);
      return result;
    };
  }

  // Completes both asynchronous steps in order: the environment first, whose handling must request
  // the controller, then the controller; each ASSERT_TRUE leaves this helper early if the previous
  // step stored no handler.
  void bringUp() {
    ASSERT_TRUE(environmentDone);
    // as, not give: these are borrowed arguments, so any reference the binding keeps must come
    // from its own AddRef.
    environmentDone->Invoke(S_OK, environment.as<ICoreWebView2Environment>());
    ASSERT_TRUE(controllerDone);
    controllerDone->Invoke(S_OK, controller.as<ICoreWebView2Controller>());
  }

  // Raised by the runtime with arguments objects of its own.
  void postFromPage(const std::wstring& source, const std::wstring& json) {
    // The argument object lives only for this call, so the binding must not keep a reference to
    // it, which the refs check confirms; slots 3 and 4 return strings allocated by coTaskCopy.
    Fake args("messageArgs", &journal);
    args.on(3, [source](uintptr_t out, uintptr_t, uintptr_t) { return coTaskCopy(source, reinterpret_cast<LPWSTR*>(out)); });
    args.on(4, [json](uintptr_t out, uintptr_t, uintptr_t) { return coTaskCopy(json, reinterpret_cast<LPWSTR*>(out)); });
    messageReceived->Invoke(webView.as<ICoreWebView2>(), args.as<ICoreWebView2WebMessageReceivedEventArgs>());
    EXPECT_EQ(args.refs(), 1);
  }
  // Returns whether the binding called put_Cancel(TRUE) on slot 8; cancel stays FALSE if slot 8 is
  // never called.
  bool startNavigation(const std::wstring& uri) {
    Fake args("startingArgs", &journal);
    BOOL cancel = FALSE;
    args.on(3, [uri](uintptr_t out, uintptr_t, uintptr_t) { return coTaskCopy(uri, reinterpret_cast<LPWSTR*>(out)); });
    args.on(8, [&cancel](uintptr_t v, uintptr_t, uintptr_t) {
      cancel = static_cast<BOOL>(v);
      return S_OK;
    });
    navigationStarting->Invoke(webView.as<ICoreWebView2>(), args.as<ICoreWebView2NavigationStartingEventArgs>());
    return cancel == TRUE;
  }
  // `success` empty: the runtime leaves the value unset.
  void completeNavigation(std::optional<BOOL> success, int32_t status = 0) {
    Fake args("completedArgs", &journal);
    // Slot 3 is get_IsSuccess; returning E_FAIL without writing models the unset value.
    args.on(3, [success](uintptr_t out, uintptr_t, uintptr_t) {
      if (!success) return E_FAIL;
      *reinterpret_cast<BOOL*>(out) = *success;
      return S_OK;
    });
    args.on(4, [status](uintptr_t out, uintptr_t, uintptr_t) {
      *reinterpret_cast<int32_t*>(out) = status;
      return S_OK;
    });
    navigationCompleted->Invoke(webView.as<ICoreWebView2>(), args.as<ICoreWebView2NavigationCompletedEventArgs>());
  }
  // The failure kind is written through slot 3, get_ProcessFailedKind.
  void failProcess(int32_t kind) {
    Fake args("failedArgs", &journal);
    args.on(3, [kind](uintptr_t out, uintptr_t, uintptr_t) {
      *reinterpret_cast<int32_t*>(out) = kind;
      return S_OK;
    });
    processFailed->Invoke(webView.as<ICoreWebView2>(), args.as<ICoreWebView2ProcessFailedEventArgs>());
    EXPECT_EQ(args.refs(), 1);
  }
  // Drops the handlers the runtime side kept, so only references the binding still holds remain on
  // the fakes.
  void releaseHandlers() {
    processFailed.reset();
    environmentDone.reset();
    controllerDone.reset();
    messageReceived.reset();
    navigationStarting.reset();
    navigationCompleted.reset();
  }
};

// The host over the binding over the scripted runtime.
struct Rig {
  test::TempDir dir;
  std::shared_ptr<test::FakeWeb> shell = std::make_shared<test::FakeWeb>();
  Runtime runtime;
  std::unique_ptr<WebViewHost> host;
  int ready = 0;
  std::vector<std::wstring> messages, failures;

  explicit Rig(HRESULT factoryResult = S_OK) {
    shell->localAppData = dir.wide();
    host = std::make_unique<WebViewHost>(reinterpret_cast<NativeWindow>(0x1234),
                                         makeWebView2Runtime(runtime.factory(factoryResult)),
                                         test::fakeWebHostPlatform(shell));
  }
  // Hands the host the page markup and three callbacks that count ready, collect messages and
  // collect failures.
  void start() {
    host->start(
        "<p>Korvan</p>", [this] { ++ready; }, [this](const std::wstring& m) { messages.push_back(m); },
        [this](const std::wstring& f) { failures.push_back(f); });
  }
  // Builds the UTF-8 path the journal shows for a folder under the installer's data directory.
  std::string folder(const wchar_t* last) const {
    return wideToUtf8(dir.wide() + L"\\Korvan\\Installer\\" + last);
  }
};

TEST(WebView2Binding, BringsTheViewUpThroughTheVtables) {
  Rig rig;
  rig.start();
  rig.runtime.bringUp();
  // The arguments shown come from our EnvironmentOptions; each optional call is preceded by the
  // QueryInterface for the interface it needs.
  EXPECT_EQ(rig.runtime.journal, (Journal{
                                     "create userData=" + rig.folder(L"WebView2") + " arguments=--disable-gpu",
                                     "environment.CreateCoreWebView2Controller",
                                     "controller.get_CoreWebView2",
                                     "controller.put_IsVisible(1)",
                                     "controller.QueryInterface(Controller2)",
                                     "controller.put_DefaultBackgroundColor(A255 R12 G9 B8)",
                                     "controller.put_Bounds(0,0,520,465)",
                                     "webView.get_Settings",
                                     "settings.put_AreDevToolsEnabled(0)",
                                     "settings.put_AreDefaultContextMenusEnabled(0)",
                                     "settings.put_IsZoomControlEnabled(0)",
                                     "settings.QueryInterface(Settings5)",
                                     "settings.put_IsPinchZoomEnabled(0)",
                                     "controller.QueryInterface(Controller4)",
                                     "controller.put_AllowExternalDrop(0)",
                                     "webView.add_WebMessageReceived",
                                     "webView.add_NavigationStarting",
                                     "webView.add_NavigationCompleted",
                                     "webView.add_ProcessFailed",
                                     "webView.QueryInterface(WebView_3)",
                                     "webView.SetVirtualHostNameToFolderMapping(installer.korvan.local, " +
                                         rig.folder(L"ui") + ", 0)",
                                     "webView.Navigate(https://installer.korvan.local/index.html)",
                                 }));
  // The markup passed to start is written as index.html in the folder mapped to the virtual host.
  EXPECT_EQ(test::readBytes(rig.dir.wide() + L"\\Korvan\\Installer\\ui\\index.html"), "<p>Korvan</p>");

  rig.runtime.journal.clear();
  // Once resized, the bounds follow the new client rectangle; parentShown hides and reshows the
  // view, reapplies the bounds and moves focus with reason 0.
  rig.shell->clientRect = {0, 0, 640, 480};
  rig.host->resize();
  rig.host->parentShown();
  rig.host->parentMoved();
  // The non-ASCII payload checks that the JSON reaches PostWebMessageAsJson unchanged.
  rig.host->postJson(L"{\"type\":\"event\",\"name\":\"status\",\"payload\":\"Instalação\"}");
  EXPECT_EQ(rig.runtime.journal, (Journal{
                                     "controller.put_Bounds(0,0,640,480)",
                                     "controller.put_IsVisible(0)",
                                     "controller.put_IsVisible(1)",
                                     "controller.put_Bounds(0,0,640,480)",
                                     "controller.MoveFocus(0)",
                                     "controller.NotifyParentWindowPositionChanged()",
                                     "webView.PostWebMessageAsJson({\"type\":\"event\",\"name\":\"status\","
                                     "\"payload\":\"Instalação\"})",
                                 }));
}

TEST(WebView2Binding, EventsReachTheHost) {
  Rig rig;
  rig.start();
  rig.runtime.bringUp();

  // Only messages whose source is the host's own page address are delivered; the second one, from
  // another origin, is dropped.
  rig.runtime.postFromPage(WebViewHost::kPageAddress, L"{\"cmd\":\"close\"}");
  rig.runtime.postFromPage(L"https://korvan.example/", L"{\"cmd\":\"install\"}");  // a frame
  EXPECT_EQ(rig.messages, std::vector<std::wstring>{L"{\"cmd\":\"close\"}"});

  // A fragment change within the page is allowed; other addresses are cancelled, the https one is
  // opened outside the view, and the file address is cancelled without being opened.
  EXPECT_FALSE(rig.runtime.startNavigation(std::wstring(WebViewHost::kPageAddress) + L"#en"));
  EXPECT_TRUE(rig.runtime.startNavigation(L"https://korvan.example/suporte"));
  EXPECT_TRUE(rig.runtime.startNavigation(L"file:///C:/Users/joao/Desktop/foto.png"));
  EXPECT_EQ(rig.shell->journal,
            (std::vector<std::wstring>{L"timer 15000", L"open https://korvan.example/suporte"}));

  // The cancelled ones complete without success: that is not a failure.
  rig.runtime.completeNavigation(FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED);
  EXPECT_TRUE(rig.failures.empty());
  // The first successful completion fires ready once; the failed completion after it is not
  // reported as a failure.
  rig.runtime.completeNavigation(TRUE);
  EXPECT_EQ(rig.ready, 1);
  rig.runtime.completeNavigation(FALSE, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
  EXPECT_TRUE(rig.failures.empty());

  rig.runtime.journal.clear();
  // An unresponsive renderer reports nothing; the browser process exiting reports kLoadFailed and
  // hides the view.
  rig.runtime.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE);
  EXPECT_TRUE(rig.failures.empty());
  rig.runtime.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  EXPECT_EQ(rig.failures, std::vector<std::wstring>{WebViewHost::kLoadFailed});
  EXPECT_EQ(rig.runtime.journal.back(), "controller.put_IsVisible(0)");
}

// Before the first load, a completion without success (or without a value)
// is the page failing to load.
TEST(WebView2Binding, FirstLoadFails) {
  // Both an explicit FALSE and an unreadable IsSuccess must count as the first load failing.
  for (std::optional<BOOL> success : {std::optional<BOOL>(FALSE), std::optional<BOOL>()}) {
    Rig rig;
    rig.start();
    rig.runtime.bringUp();
    rig.runtime.completeNavigation(success, COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED);
    EXPECT_EQ(rig.failures, std::vector<std::wstring>{WebViewHost::kLoadFailed});
  }
}

// Every reference the binding took is given back when the host goes, and
// handlers the runtime still holds do nothing afterwards.
TEST(WebView2Binding, ReleasesEverythingAndOutlivesNothing) {
  Rig rig;
  rig.start();
  rig.runtime.bringUp();
  rig.runtime.completeNavigation(TRUE);
  // The runtime still holds the handlers once the host is gone; raising them below must not reach
  // the rig's callbacks.
  rig.host.reset();
  rig.runtime.completeNavigation(FALSE);
  rig.runtime.failProcess(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED);
  rig.runtime.postFromPage(WebViewHost::kPageAddress, L"{}");
  EXPECT_EQ(rig.ready, 1);
  EXPECT_TRUE(rig.failures.empty());
  EXPECT_TRUE(rig.messages.empty());
  // With the runtime's handlers dropped, each fake back at 1 means every reference the binding
  // took was released.
  rig.runtime.releaseHandlers();
  for (const Fake* f : {&rig.runtime.environment, &rig.runtime.controller, &rig.runtime.webView,
                        &rig.runtime.settings})
    EXPECT_EQ(f->refs(), 1);
}

// Each case stops bring-up at one step; every one must report kStartFailed exactly once and never
// signal ready.
TEST(WebView2Binding, FailuresOfTheRuntime) {
  struct Case {
    const char* name;
    HRESULT factoryResult;
    std::function<void(Rig&)> act;
    std::vector<std::wstring> failures;
  };
  auto env = [](Rig& r) { return r.runtime.environment.as<ICoreWebView2Environment>(); };
  const Case cases[] = {
      {"no runtime", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), nullptr, {WebViewHost::kStartFailed}},
      {"environment failed", S_OK, [](Rig& r) { r.runtime.environmentDone->Invoke(E_FAIL, nullptr); },
       {WebViewHost::kStartFailed}},
      {"success without environment", S_OK, [](Rig& r) { r.runtime.environmentDone->Invoke(S_OK, nullptr); },
       {WebViewHost::kStartFailed}},
      {"controller call refused", S_OK,
       [&](Rig& r) {
         // The controller request now fails synchronously, so controllerDone is never stored.
         r.runtime.controllerCallFails = true;
         r.runtime.environmentDone->Invoke(S_OK, env(r));
       },
       {WebViewHost::kStartFailed}},
      {"controller failed", S_OK,
       [&](Rig& r) {
         r.runtime.environmentDone->Invoke(S_OK, env(r));
         r.runtime.controllerDone->Invoke(E_ABORT, nullptr);
       },
       {WebViewHost::kStartFailed}},
      {"controller without web view", S_OK,
       [&](Rig& r) {
         r.runtime.webViewMissing = true;
         r.runtime.bringUp();
       },
       {WebViewHost::kStartFailed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rig rig(c.factoryResult);
    rig.start();
    // act is null for the "no runtime" case, where the factory's failing result alone must produce
    // the failure.
    if (c.act) c.act(rig);
    EXPECT_EQ(rig.failures, c.failures);
    EXPECT_EQ(rig.ready, 0);
  }
}

// Older runtimes: the optional calls are skipped; without the folder mapping
// the page cannot be served.
TEST(WebView2Binding, OptionalInterfacesAreFeatureDetected) {
  auto has = [](const Journal& j, const std::string& line) { return std::find(j.begin(), j.end(), line) != j.end(); };
  Rig rig;
  // The optional interfaces are refused; the binding must skip the calls that need them and still
  // navigate without reporting a failure.
  rig.runtime.controller.withdraw<ICoreWebView2Controller2>();
  rig.runtime.settings.withdraw<ICoreWebView2Settings5>();
  rig.runtime.controller.withdraw<ICoreWebView2Controller4>();
  rig.start();
  rig.runtime.bringUp();
  const Journal& j = rig.runtime.journal;
  EXPECT_TRUE(has(j, "controller.QueryInterface(other): no"));
  EXPECT_TRUE(has(j, "settings.QueryInterface(other): no"));
  EXPECT_FALSE(has(j, "controller.put_DefaultBackgroundColor(A255 R12 G9 B8)"));
  EXPECT_FALSE(has(j, "settings.put_IsPinchZoomEnabled(0)"));
  EXPECT_FALSE(has(j, "controller.put_AllowExternalDrop(0)"));
  EXPECT_EQ(j.back(), "webView.Navigate(https://installer.korvan.local/index.html)");
  EXPECT_TRUE(rig.failures.empty());

  Rig old;
  // Without settings and without ICoreWebView2_3, settings are attempted once and skipped, but the
  // page cannot be mapped, so the view is hidden and kPrepareFailed reported.
  old.runtime.settingsMissing = true;
  old.runtime.webView.withdraw<ICoreWebView2_3>();
  old.start();
  old.runtime.bringUp();
  const Journal& o = old.runtime.journal;
  EXPECT_EQ(std::count(o.begin(), o.end(), "webView.get_Settings"), 1);
  EXPECT_FALSE(has(o, "settings.put_AreDevToolsEnabled(0)"));
  ASSERT_GE(o.size(), 2u);
  // The refused QueryInterface for WebView_3 comes right before the view is hidden.
  EXPECT_EQ(o[o.size() - 2], "webView.QueryInterface(other): no");
  EXPECT_EQ(o.back(), "controller.put_IsVisible(0)");  // the failed view is hidden
  EXPECT_EQ(old.failures, std::vector<std::wstring>{WebViewHost::kPrepareFailed});
}

// The binding alone: a creator that reports through the handler and then
// fails the call is one outcome, not two.
TEST(WebView2Binding, CreatorThatCompletesAndFails) {
  // The creator reports E_FAIL through the handler and then also returns E_FAIL from the call
  // itself.
  auto binding = makeWebView2Runtime([](PCWSTR, ICoreWebView2EnvironmentOptions*,
                                         ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    handler->Invoke(E_FAIL, nullptr);
    return E_FAIL;
  });
  std::vector<bool> outcomes;
  // createEnvironment returns true here, and the outcome callback runs once with false rather than
  // a second time for the returned error.
  EXPECT_TRUE(binding->createEnvironment(L"", L"", [&](bool ok) { outcomes.push_back(ok); }));
  EXPECT_EQ(outcomes, std::vector<bool>{false});
}

}  // namespace
}  // namespace korvan::webview2
