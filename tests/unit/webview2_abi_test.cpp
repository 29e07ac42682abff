// Our WebView2 declarations against the slot numbers of the real interfaces,
// and the COM objects we hand to the runtime: their vtables, QueryInterface
// and reference counts.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <utility>

#include "core/webview/webview2/com_objects.h"

namespace korvan::webview2 {
namespace {

// An object whose vtable entry N returns N: calling a method through our
// declaration tells which slot the compiler used.
using Stub = HRESULT(STDMETHODCALLTYPE*)(void*);
// returnSlot<N> ignores its object pointer and returns N as an HRESULT, so a method call that
// lands on this stub reports the index of the vtable entry the compiler chose; a call that returns
// 6 went through entry 6.
template <size_t N>
HRESULT STDMETHODCALLTYPE returnSlot(void*) {
  return static_cast<HRESULT>(N);
}
// The index pack expands to one stub address per index, in order, so entry N of the array is
// always returnSlot<N>.
template <size_t... N>
constexpr std::array<Stub, sizeof...(N)> slotTable(std::index_sequence<N...>) {
  return {{&returnSlot<N>...}};
}
// 80 entries reach past the highest slot checked below, 71 on ICoreWebView2_3, so every row calls
// into the table.
constexpr auto kSlots = slotTable(std::make_index_sequence<80>{});
// The object's only member sits at offset zero, where a COM object keeps its vtable pointer, so
// casting its address to any interface makes each method call index into kSlots.
struct SlotObject {
  const Stub* vtable = kSlots.data();
} slotObject;
// Read through a volatile so the compiler cannot see which object it is and
// must make each call through the vtable, as the runtime's callers do.
void* volatile slotObjectAddress = &slotObject;

// probe views the one slot object as interface I; the stubs never read their arguments, so the
// null arguments in the rows below are never touched.
template <class I>
I* probe() {
  return static_cast<I*>(slotObjectAddress);
}

// Each row pairs a method the binding calls with the slot the real interface defines for it; the
// call goes through our declaration and must return that slot number.
TEST(WebView2Abi, MethodsWeCallSitInTheirSlots) {
  struct Row {
    const char* interfaceName;
    const char* method;
    HRESULT slot;
    // The lambda hides each method's own signature, so every row fits one loop.
    std::function<HRESULT()> call;
  };
  // rect is declared outside the table because the put_Bounds row captures it by reference.
  const RECT rect{1, 2, 3, 4};
  const Row rows[] = {
      {"Environment", "CreateCoreWebView2Controller", 3,
       [] { return probe<ICoreWebView2Environment>()->CreateCoreWebView2Controller(nullptr, nullptr); }},
      {"Controller", "put_IsVisible", 4, [] { return probe<ICoreWebView2Controller>()->put_IsVisible(TRUE); }},
      {"Controller", "put_Bounds", 6, [&] { return probe<ICoreWebView2Controller>()->put_Bounds(rect); }},
      {"Controller", "MoveFocus", 12,
       [] { return probe<ICoreWebView2Controller>()->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC); }},
      {"Controller", "NotifyParentWindowPositionChanged", 23,
       [] { return probe<ICoreWebView2Controller>()->NotifyParentWindowPositionChanged(); }},
      {"Controller4", "put_AllowExternalDrop", 37,
       [] { return probe<ICoreWebView2Controller4>()->put_AllowExternalDrop(FALSE); }},
      {"Controller", "get_CoreWebView2", 25,
       [] { return probe<ICoreWebView2Controller>()->get_CoreWebView2(nullptr); }},
      {"Controller2", "put_DefaultBackgroundColor", 27,
       [] { return probe<ICoreWebView2Controller2>()->put_DefaultBackgroundColor({255, 12, 9, 8}); }},
      {"WebView", "get_Settings", 3, [] { return probe<ICoreWebView2>()->get_Settings(nullptr); }},
      {"WebView", "Navigate", 5, [] { return probe<ICoreWebView2>()->Navigate(L""); }},
      {"WebView", "add_NavigationStarting", 7,
       [] { return probe<ICoreWebView2>()->add_NavigationStarting(nullptr, nullptr); }},
      {"WebView", "add_NavigationCompleted", 15,
       [] { return probe<ICoreWebView2>()->add_NavigationCompleted(nullptr, nullptr); }},
      {"WebView", "add_ProcessFailed", 25,
       [] { return probe<ICoreWebView2>()->add_ProcessFailed(nullptr, nullptr); }},
      {"WebView", "PostWebMessageAsJson", 32, [] { return probe<ICoreWebView2>()->PostWebMessageAsJson(L""); }},
      {"WebView", "add_WebMessageReceived", 34,
       [] { return probe<ICoreWebView2>()->add_WebMessageReceived(nullptr, nullptr); }},
      {"WebView_3", "SetVirtualHostNameToFolderMapping", 71,
       [] {
         return probe<ICoreWebView2_3>()->SetVirtualHostNameToFolderMapping(
             L"", L"", COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY);
       }},
      {"Settings", "put_AreDevToolsEnabled", 12,
       [] { return probe<ICoreWebView2Settings>()->put_AreDevToolsEnabled(FALSE); }},
      {"Settings", "put_AreDefaultContextMenusEnabled", 14,
       [] { return probe<ICoreWebView2Settings>()->put_AreDefaultContextMenusEnabled(FALSE); }},
      {"Settings", "put_IsZoomControlEnabled", 18,
       [] { return probe<ICoreWebView2Settings>()->put_IsZoomControlEnabled(FALSE); }},
      {"Settings5", "put_IsPinchZoomEnabled", 30,
       [] { return probe<ICoreWebView2Settings5>()->put_IsPinchZoomEnabled(FALSE); }},
      {"WebMessageReceivedEventArgs", "get_Source", 3,
       [] { return probe<ICoreWebView2WebMessageReceivedEventArgs>()->get_Source(nullptr); }},
      {"WebMessageReceivedEventArgs", "get_WebMessageAsJson", 4,
       [] { return probe<ICoreWebView2WebMessageReceivedEventArgs>()->get_WebMessageAsJson(nullptr); }},
      {"NavigationStartingEventArgs", "get_Uri", 3,
       [] { return probe<ICoreWebView2NavigationStartingEventArgs>()->get_Uri(nullptr); }},
      {"NavigationStartingEventArgs", "put_Cancel", 8,
       [] { return probe<ICoreWebView2NavigationStartingEventArgs>()->put_Cancel(TRUE); }},
      {"NavigationCompletedEventArgs", "get_IsSuccess", 3,
       [] { return probe<ICoreWebView2NavigationCompletedEventArgs>()->get_IsSuccess(nullptr); }},
      {"NavigationCompletedEventArgs", "get_WebErrorStatus", 4,
       [] { return probe<ICoreWebView2NavigationCompletedEventArgs>()->get_WebErrorStatus(nullptr); }},
      {"ProcessFailedEventArgs", "get_ProcessFailedKind", 3,
       [] { return probe<ICoreWebView2ProcessFailedEventArgs>()->get_ProcessFailedKind(nullptr); }},
      {"ProcessFailedEventHandler", "Invoke", 3,
       [] { return probe<ICoreWebView2ProcessFailedEventHandler>()->Invoke(nullptr, nullptr); }},
      {"EnvironmentOptions", "get_AdditionalBrowserArguments", 3,
       [] { return probe<ICoreWebView2EnvironmentOptions>()->get_AdditionalBrowserArguments(nullptr); }},
      {"EnvironmentOptions", "put_AllowSingleSignOnUsingOSPrimaryAccount", 10,
       [] { return probe<ICoreWebView2EnvironmentOptions>()->put_AllowSingleSignOnUsingOSPrimaryAccount(0); }},
      {"EnvironmentCompletedHandler", "Invoke", 3,
       [] {
         return probe<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>()->Invoke(S_OK, nullptr);
       }},
      {"NavigationStartingEventHandler", "Invoke", 3,
       [] { return probe<ICoreWebView2NavigationStartingEventHandler>()->Invoke(nullptr, nullptr); }},
  };
  // The streamed names point at the mismatched declaration when a row fails, for example
  // "Controller::put_Bounds".
  for (const Row& row : rows)
    EXPECT_EQ(row.call(), row.slot) << row.interfaceName << "::" << row.method;
}

// Slot N of a real object, called the way the runtime calls it: through the
// vtable, without our declarations.
template <class Fn, class I>
Fn rawSlot(I* object, size_t slot) {
  // The first pointer-sized word of a COM object is its vtable pointer; reading it directly
  // bypasses our declarations altogether.
  void** vtable = *reinterpret_cast<void***>(object);
  // Casting the entry to Fn gives a plain function pointer whose first parameter is the object,
  // the form in which the runtime calls it.
  return reinterpret_cast<Fn>(vtable[slot]);
}

// Calls our environment-completed handler through raw slot 3 with untyped pointer parameters, so a
// layout that differed from the interface would send the call elsewhere or scramble its arguments.
TEST(WebView2Abi, OurHandlersInvokeAtSlotThree) {
  HRESULT seen = S_OK;
  void* seenEnvironment = nullptr;
  auto handler = EnvironmentCompletedHandler::create([&](HRESULT status, ICoreWebView2Environment* env) {
    seen = status;
    seenEnvironment = env;
    return S_OK;
  });
  ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* object = handler.get();
  // The object appears as the first parameter because that is how a STDMETHODCALLTYPE member call
  // receives it.
  auto invoke = rawSlot<HRESULT(STDMETHODCALLTYPE*)(void*, HRESULT, void*)>(object, 3);
  // marker's address is only a recognisable pointer that must reach the callback unchanged;
  // nothing uses it as an environment.
  int marker = 0;
  // E_ABORT goes in to show the status arrives as given, while the S_OK coming back is the
  // callback's own return value.
  EXPECT_EQ(invoke(object, E_ABORT, &marker), S_OK);
  EXPECT_EQ(seen, E_ABORT);
  EXPECT_EQ(seenEnvironment, &marker);
}

// Drives our options object through raw slots 3, 4, 5, 7 and 9, checking the values our class
// gives the runtime.
TEST(WebView2Abi, OurOptionsThroughTheirVtable) {
  auto options = EnvironmentOptions::create();
  ICoreWebView2EnvironmentOptions* object = options.get();
  using Put = HRESULT(STDMETHODCALLTYPE*)(void*, LPCWSTR);
  using Get = HRESULT(STDMETHODCALLTYPE*)(void*, LPWSTR*);
  // read calls a getter slot into a CoTaskMemString that owns the returned buffer, converts it
  // with text, and names the slot if the call does not return S_OK.
  auto read = [&](size_t slot) {
    CoTaskMemString s;
    EXPECT_EQ(rawSlot<Get>(object, slot)(object, s.put()), S_OK) << slot;
    return text(s);
  };
  // Slot 4 is the setter behind slot 3, so reading slot 3 back shows both use the same stored
  // string.
  EXPECT_EQ(rawSlot<Put>(object, 4)(object, L"--disable-gpu"), S_OK);
  EXPECT_EQ(read(3), L"--disable-gpu");
  EXPECT_EQ(read(5), L"");            // language: the system's
  EXPECT_EQ(read(7), L"86.0.616.0");  // oldest runtime we work with
  // sso starts TRUE so that finding FALSE afterwards proves slot 9 wrote to it.
  BOOL sso = TRUE;
  EXPECT_EQ(rawSlot<HRESULT(STDMETHODCALLTYPE*)(void*, BOOL*)>(object, 9)(object, &sso), S_OK);
  EXPECT_EQ(sso, FALSE);
}

// QueryInterface answers the object's own interface and IUnknown, nothing
// else; every reference taken is given back, and the last one frees it.
template <class H, class I>
void checkIdentity(const GUID& otherIid, const char* name) {
  // The trace tags every failure below with the object's name, since the same checks run for six
  // objects.
  SCOPED_TRACE(name);
  // The sentinel is captured by the handler's function; its use count shows whether the object
  // still holds that function.
  auto sentinel = std::make_shared<int>(0);
  IUnknown* object;
  // EnvironmentOptions::create takes no function, so no sentinel copy exists for it and the
  // expected count stays 1.
  if constexpr (std::is_same_v<H, EnvironmentOptions>) {
    object = EnvironmentOptions::create().detach();
  } else {
    // detach takes the object's single reference out of the smart pointer, so the test can count
    // it down to zero by hand.
    object = static_cast<I*>(H::create([sentinel](auto...) { return S_OK; }).detach());
  }
  // Handlers hold a second owner of the sentinel: the copy captured in their function, besides
  // this test's own.
  const long expected = std::is_same_v<H, EnvironmentOptions> ? 1 : 2;
  EXPECT_EQ(sentinel.use_count(), expected);

  // out starts non-null so the checks prove QueryInterface overwrote it, and nulled it on refusal.
  void* out = &out;
  ASSERT_EQ(object->QueryInterface(I::kIid, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(object));
  // Each successful QueryInterface adds a reference, so releasing it brings the count back to 1.
  EXPECT_EQ(object->Release(), 1u);
  out = &out;
  ASSERT_EQ(object->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(object));
  EXPECT_EQ(object->Release(), 1u);
  out = &out;
  EXPECT_EQ(object->QueryInterface(otherIid, &out), E_NOINTERFACE);
  EXPECT_EQ(out, nullptr);
  // A null out pointer is refused with E_POINTER.
  EXPECT_EQ(object->QueryInterface(I::kIid, nullptr), E_POINTER);
  EXPECT_EQ(object->AddRef(), 2u);
  EXPECT_EQ(object->Release(), 1u);
  // Reaching 0 frees the object, and the sentinel copy in its function goes with it, as checked
  // next.
  EXPECT_EQ(object->Release(), 0u);
  EXPECT_EQ(sentinel.use_count(), 1);  // the function went with the object
}

// Each object is asked for a neighbouring object's interface, so a QueryInterface that accepted
// any handler IID would be caught.
TEST(WebView2Abi, OurObjectsAnswerTheirOwnInterfaceOnly) {
  checkIdentity<EnvironmentCompletedHandler, ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
      ICoreWebView2CreateCoreWebView2ControllerCompletedHandler::kIid, "environment completed");
  checkIdentity<ControllerCompletedHandler, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>(
      ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler::kIid, "controller completed");
  checkIdentity<WebMessageReceivedHandler, ICoreWebView2WebMessageReceivedEventHandler>(
      ICoreWebView2NavigationStartingEventHandler::kIid, "web message received");
  checkIdentity<NavigationStartingHandler, ICoreWebView2NavigationStartingEventHandler>(
      ICoreWebView2NavigationCompletedEventHandler::kIid, "navigation starting");
  checkIdentity<NavigationCompletedHandler, ICoreWebView2NavigationCompletedEventHandler>(
      ICoreWebView2WebMessageReceivedEventHandler::kIid, "navigation completed");
  checkIdentity<EnvironmentOptions, ICoreWebView2EnvironmentOptions>(ICoreWebView2Environment::kIid,
                                                                     "options");
}

}  // namespace
}  // namespace korvan::webview2
