/*
 * Adapts the WebView2 COM interfaces to the WebRuntime seam. createEnvironment stores the
 * environment, createController uses it to obtain the controller and its web view, and the
 * remaining methods act only on what those two steps have filled in, doing nothing or returning
 * false before then. Every completion and event handler shares the `alive_` flag, so a callback
 * that arrives after the runtime is destroyed returns without touching it. The environment factory
 * is injected, so tests can script completions in place of the real loader.
 */
#include "core/webview/webview2/webview2_runtime.h"

#include <utility>

#include "core/os/diag_log.h"
#include "core/webview/webview2/com_objects.h"
#include "core/webview/webview2/loader.h"

namespace korvan::webview2 {

namespace {

// One stage of the view's start and the HRESULT it ended with.
void logStage(const char* stage, HRESULT status) {
  // The HRESULT is cast to uint32_t so failure codes, which are negative as signed values, are
  // logged as their hex bit pattern.
  diagLog({"webview2: ", stage, " ", DiagText::hex(static_cast<uint32_t>(status))});
}

class WebView2Runtime final : public WebRuntime {
 public:
  // The factory is only called by createEnvironment.
  explicit WebView2Runtime(EnvironmentFactory factory) : factory_(std::move(factory)) {}
  // The runtime may keep our handlers and call them later; they check
  // `alive_` before touching this object.
  ~WebView2Runtime() override { *alive_ = false; }

  bool createEnvironment(const std::wstring& userDataFolder, const std::wstring& browserArguments,
                         std::function<void(bool)> done) override {
    auto options = EnvironmentOptions::create();
    options->put_AdditionalBrowserArguments(browserArguments.c_str());
    // Shared so that both the handler and the code after the factory call can see whether the
    // completion has already run.
    auto fired = std::make_shared<bool>(false);
    auto handler = EnvironmentCompletedHandler::create(
        [this, alive = alive_, fired, done](HRESULT status, ICoreWebView2Environment* environment) {
          // After destruction `alive` is false: `this` is not touched and `done` is not called.
          if (!*alive) return S_OK;
          *fired = true;
          logStage("environment completed", status);
          // A success status that comes with a null environment still counts as a failure.
          const bool ok = SUCCEEDED(status) && environment;
          if (ok) environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
          if (done) done(ok);
          return S_OK;
        });
    const HRESULT status =
        factory_(userDataFolder.empty() ? nullptr : userDataFolder.c_str(), options.get(), handler.get());
    logStage("environment creation", status);
    // A creator that completed before failing has reported already.
    return SUCCEEDED(status) || *fired;
  }

  bool createController(NativeWindow parent, std::function<void(bool)> done) override {
    // Without an environment the call is refused and `done` is never called.
    if (!environment_) return false;
    auto fired = std::make_shared<bool>(false);
    auto handler = ControllerCompletedHandler::create(
        [this, alive = alive_, fired, done](HRESULT status, ICoreWebView2Controller* controller) {
          if (!*alive) return S_OK;
          *fired = true;
          logStage("controller completed", status);
          if (SUCCEEDED(status) && controller) {
            controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
            // Fills `webView_` through its out-parameter; the result reported to `done` rests on
            // that, not on the controller.
            controller->get_CoreWebView2(webView_.put());
          }
          // A controller without its web view is of no use to anyone.
          if (done) done(static_cast<bool>(webView_));
          return S_OK;
        });
    const HRESULT status =
        environment_->CreateCoreWebView2Controller(static_cast<HWND>(parent), handler.get());
    logStage("controller creation", status);
    return SUCCEEDED(status) || *fired;
  }

  void setVisible(bool visible) override {
    if (controller_) controller_->put_IsVisible(visible ? TRUE : FALSE);
  }

  bool setDefaultBackgroundColor(WebColor color) override {
    // The background colour needs ICoreWebView2Controller2; when that interface is not obtained,
    // the call returns false.
    auto controller2 = query<ICoreWebView2Controller2>(controller_.get());
    return controller2 &&
           SUCCEEDED(controller2->put_DefaultBackgroundColor({color.a, color.r, color.g, color.b}));
  }

  void setBounds(WebRect bounds) override {
    if (controller_) controller_->put_Bounds(RECT{bounds.left, bounds.top, bounds.right, bounds.bottom});
  }

  void moveFocus() override {
    if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  }

  void notifyParentWindowPositionChanged() override {
    if (controller_) controller_->NotifyParentWindowPositionChanged();
  }

  bool setAllowExternalDrop(bool allow) override {
    auto controller4 = query<ICoreWebView2Controller4>(controller_.get());
    return controller4 && SUCCEEDED(controller4->put_AllowExternalDrop(allow ? TRUE : FALSE));
  }

  bool setSetting(WebSetting setting, bool enabled) override {
    // The settings are requested at most once, and only after the web view exists. A call made
    // before the view exists does not set `settingsAsked_`, so a later call can still fetch them.
    // A failed fetch is not retried.
    if (!settingsAsked_ && webView_) {
      settingsAsked_ = true;
      webView_->get_Settings(settings_.put());
    }
    if (!settings_) return false;
    const BOOL value = enabled ? TRUE : FALSE;
    switch (setting) {
      case WebSetting::DevTools: return SUCCEEDED(settings_->put_AreDevToolsEnabled(value));
      case WebSetting::DefaultContextMenus:
        return SUCCEEDED(settings_->put_AreDefaultContextMenusEnabled(value));
      case WebSetting::ZoomControl: return SUCCEEDED(settings_->put_IsZoomControlEnabled(value));
      case WebSetting::PinchZoom: {
        // Pinch zoom lives only on the newer ICoreWebView2Settings5 interface.
        auto settings5 = query<ICoreWebView2Settings5>(settings_.get());
        return settings5 && SUCCEEDED(settings5->put_IsPinchZoomEnabled(value));
      }
    }
    // Reached only for a setting value outside the cases above.
    return false;
  }

  void addWebMessageReceived(
      std::function<void(const std::wstring&, const std::wstring&)> handler) override {
    if (!webView_) return;
    // Captures `alive_` and the caller's function but not `this`, so the handler never reaches the
    // runtime's members.
    auto h = WebMessageReceivedHandler::create(
        [alive = alive_, handler](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
          // A null args pointer is ignored, so the caller's handler is not called.
          if (!*alive || !args) return S_OK;
          CoTaskMemString source, json;
          args->get_Source(source.put());
          args->get_WebMessageAsJson(json.put());
          handler(text(source), text(json));
          return S_OK;
        });
    EventRegistrationToken token{};
    webView_->add_WebMessageReceived(h.get(), &token);
  }

  void addNavigationStarting(std::function<bool(const std::wstring&)> handler) override {
    if (!webView_) return;
    auto h = NavigationStartingHandler::create(
        [alive = alive_, handler](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
          if (!*alive || !args) return S_OK;
          CoTaskMemString uri;
          args->get_Uri(uri.put());
          // The caller's handler returns true to cancel the navigation.
          if (handler(text(uri))) args->put_Cancel(TRUE);
          return S_OK;
        });
    EventRegistrationToken token{};
    webView_->add_NavigationStarting(h.get(), &token);
  }

  void addNavigationCompleted(std::function<void(NavigationResult)> handler) override {
    if (!webView_) return;
    auto h = NavigationCompletedHandler::create(
        [alive = alive_, handler](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
          if (!*alive || !args) return S_OK;
          BOOL success = FALSE;
          args->get_IsSuccess(&success);
          // `cancelled` starts false and is set only for a failure whose error status was read and
          // is OPERATION_CANCELED. A failure with an unreadable status is reported as not
          // cancelled.
          NavigationResult result{success != FALSE, false};
          if (!result.success) {
            COREWEBVIEW2_WEB_ERROR_STATUS status{};
            const bool known = SUCCEEDED(args->get_WebErrorStatus(&status));
            result.cancelled = known && status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED;
            diagLog({"webview2: navigation failed, web error status ",
                     known ? DiagText(int64_t{status}) : DiagText("unknown")});
          } else {
            diagLog({"webview2: navigation completed"});
          }
          handler(result);
          return S_OK;
        });
    EventRegistrationToken token{};
    webView_->add_NavigationCompleted(h.get(), &token);
  }

  void addProcessFailed(std::function<void(ProcessFailure)> handler) override {
    if (!webView_) return;
    auto h = ProcessFailedHandler::create(
        [alive = alive_, handler](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
          if (!*alive) return S_OK;
          COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
          // Stays Other when args is null, when the kind cannot be read, or when the kind matches
          // none of the three cases below.
          ProcessFailure failure = ProcessFailure::Other;
          if (args && SUCCEEDED(args->get_ProcessFailedKind(&kind))) {
            if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
              failure = ProcessFailure::BrowserExited;
            else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED)
              failure = ProcessFailure::RenderExited;
            else if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE)
              failure = ProcessFailure::RenderUnresponsive;
            // Logged only when the kind was actually read.
            diagLog({"webview2: process failed, kind ", int64_t{kind}});
          }
          handler(failure);
          return S_OK;
        });
    EventRegistrationToken token{};
    webView_->add_ProcessFailed(h.get(), &token);
  }

  bool setVirtualHostNameToFolderMapping(const std::wstring& hostName, const std::wstring& folder,
                                         HostResourceAccess access) override {
    auto webView3 = query<ICoreWebView2_3>(webView_.get());
    const HRESULT status =
        webView3 ? webView3->SetVirtualHostNameToFolderMapping(hostName.c_str(), folder.c_str(),
                                                               static_cast<COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND>(access))
                 : E_NOINTERFACE;
    logStage("virtual host mapping", status);
    return SUCCEEDED(status);
  }

  bool navigate(const std::wstring& uri) override {
    if (!webView_) return false;
    const HRESULT status = webView_->Navigate(uri.c_str());
    logStage("navigation", status);
    return SUCCEEDED(status);
  }

  void postWebMessageAsJson(const std::wstring& json) override {
    if (webView_) webView_->PostWebMessageAsJson(json.c_str());
  }

 private:
  EnvironmentFactory factory_;
  // Shared with every handler; the destructor sets it to false while handlers that WebView2 still
  // holds keep the flag itself alive.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // Released in reverse: settings, web view, controller, environment.
  ComPtr<ICoreWebView2Environment> environment_;
  ComPtr<ICoreWebView2Controller> controller_;
  ComPtr<ICoreWebView2> webView_;
  ComPtr<ICoreWebView2Settings> settings_;
  // Records that the settings fetch was attempted, so that a failed fetch is not repeated on every
  // setSetting call.
  bool settingsAsked_ = false;
};

}  // namespace

// The program's default uses the loader's createEnvironment as the factory.
std::unique_ptr<WebRuntime> makeWebView2Runtime() { return makeWebView2Runtime(createEnvironment); }

std::unique_ptr<WebRuntime> makeWebView2Runtime(EnvironmentFactory factory) {
  return std::make_unique<WebView2Runtime>(std::move(factory));
}

}  // namespace korvan::webview2
