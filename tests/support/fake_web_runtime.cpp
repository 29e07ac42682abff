/*
 * Implements the scripted runtime and platform the page host calls. Each call becomes one readable
 * line in the shared FakeWeb journal and is answered from FakeWeb's flags. Completions, handlers
 * and timers are stored on FakeWeb for the test to raise later. Both objects hold the same FakeWeb
 * through shared pointers, so the test keeps its own handle and can drive and inspect the host
 * after handing the objects over. completeEnvironment and completeController only have something
 * to run after a createEnvironment or createController call that was set to succeed.
 */
#include "tests/support/fake_web_runtime.h"

#include <utility>

namespace korvan::test {

namespace {

// Display names for journal lines; a value outside the listed cases falls through to "?".
const wchar_t* name(WebSetting s) {
  switch (s) {
    case WebSetting::DevTools: return L"DevTools";
    case WebSetting::DefaultContextMenus: return L"DefaultContextMenus";
    case WebSetting::ZoomControl: return L"ZoomControl";
    case WebSetting::PinchZoom: return L"PinchZoom";
  }
  return L"?";
}

const wchar_t* name(HostResourceAccess a) {
  switch (a) {
    case HostResourceAccess::Deny: return L"deny";
    case HostResourceAccess::Allow: return L"allow";
    case HostResourceAccess::DenyCors: return L"denyCors";
  }
  return L"?";
}

// Formats a rectangle as left,top,right,bottom; for example, {0, 0, 520, 465} becomes
// "0,0,520,465".
std::wstring text(WebRect r) {
  return std::to_wstring(r.left) + L"," + std::to_wstring(r.top) + L"," + std::to_wstring(r.right) +
         L"," + std::to_wstring(r.bottom);
}

class FakeRuntime final : public WebRuntime {
 public:
  explicit FakeRuntime(std::shared_ptr<FakeWeb> web) : web_(std::move(web)) {}

  bool createEnvironment(const std::wstring& userDataFolder, const std::wstring& browserArguments,
                         std::function<void(bool)> done) override {
    log(L"createEnvironment data=" + userDataFolder + L" args=" + browserArguments);
    // The completion is kept only when the call is set to succeed. After a refused call nothing is
    // pending, so completeEnvironment later returns false.
    if (web_->environmentCallOk) web_->environmentDone = std::move(done);
    return web_->environmentCallOk;
  }
  bool createController(NativeWindow parent, std::function<void(bool)> done) override {
    // The parent handle is logged as an integer, so a null parent shows as 0.
    log(L"createController parent=" + std::to_wstring(reinterpret_cast<uintptr_t>(parent)));
    if (web_->controllerCallOk) web_->controllerDone = std::move(done);
    return web_->controllerCallOk;
  }
  void setVisible(bool visible) override { log(visible ? L"visible" : L"hidden"); }
  bool setDefaultBackgroundColor(WebColor c) override {
    log(L"background " + std::to_wstring(c.a) + L"," + std::to_wstring(c.r) + L"," +
        std::to_wstring(c.g) + L"," + std::to_wstring(c.b));
    return web_->backgroundColorAvailable;
  }
  void setBounds(WebRect bounds) override { log(L"bounds " + text(bounds)); }
  void moveFocus() override { log(L"focus"); }
  void notifyParentWindowPositionChanged() override { log(L"parent moved"); }
  bool setAllowExternalDrop(bool allow) override {
    log(allow ? L"external drop on" : L"external drop off");
    return web_->externalDropAvailable;
  }
  bool setSetting(WebSetting setting, bool enabled) override {
    log(std::wstring(L"setting ") + name(setting) + (enabled ? L"=on" : L"=off"));
    // A setting reports success unless the test listed it in unavailableSettings.
    return !web_->unavailableSettings.count(setting);
  }
  void addWebMessageReceived(
      std::function<void(const std::wstring&, const std::wstring&)> handler) override {
    log(L"add WebMessageReceived");
    web_->messageHandlers.push_back(std::move(handler));
  }
  void addNavigationStarting(std::function<bool(const std::wstring&)> handler) override {
    log(L"add NavigationStarting");
    web_->startingHandlers.push_back(std::move(handler));
  }
  void addNavigationCompleted(std::function<void(NavigationResult)> handler) override {
    log(L"add NavigationCompleted");
    web_->completedHandlers.push_back(std::move(handler));
  }
  void addProcessFailed(std::function<void(ProcessFailure)> handler) override {
    log(L"add ProcessFailed");
    web_->processFailedHandlers.push_back(std::move(handler));
  }
  bool setVirtualHostNameToFolderMapping(const std::wstring& hostName, const std::wstring& folder,
                                         HostResourceAccess access) override {
    log(L"map " + hostName + L" -> " + folder + L" " + name(access));
    return web_->mappingOk;
  }
  bool navigate(const std::wstring& uri) override {
    log(L"navigate " + uri);
    return web_->navigateOk;
  }
  // Posts are logged as "post " followed by the JSON; BridgeHost::posted picks them out by this
  // prefix.
  void postWebMessageAsJson(const std::wstring& json) override { log(L"post " + json); }

 private:
  void log(std::wstring line) { web_->record(std::move(line)); }
  std::shared_ptr<FakeWeb> web_;
};

class FakePlatform final : public WebHostPlatform {
 public:
  explicit FakePlatform(std::shared_ptr<FakeWeb> web) : web_(std::move(web)) {}
  std::wstring localAppDataFolder() override { return web_->localAppData; }
  void openInDefaultBrowser(const std::wstring& uri) override {
    web_->record(L"open " + uri);
  }
  WebRect clientRect(NativeWindow) override { return web_->clientRect; }
  void startTimer(unsigned milliseconds, std::function<void()> fire) override {
    web_->record(L"timer " + std::to_wstring(milliseconds));
    web_->timers.push_back(std::move(fire));
  }

 private:
  std::shared_ptr<FakeWeb> web_;
};

}  // namespace

void FakeWeb::record(std::wstring line) {
  journal.push_back(std::move(line));
  // onCall runs after the line is appended, so the journal it can see already holds the new line.
  if (onCall) onCall(journal.back());
}

bool FakeWeb::completeEnvironment(bool ok) {
  // The completion is taken out before it runs. A second call then returns false, and a callback
  // that starts a new request can store a fresh completion without it being cleared afterwards.
  auto done = std::exchange(environmentDone, nullptr);
  if (!done) return false;
  done(ok);
  return true;
}

bool FakeWeb::completeController(bool ok) {
  auto done = std::exchange(controllerDone, nullptr);
  if (!done) return false;
  done(ok);
  return true;
}

bool FakeWeb::startNavigation(const std::wstring& uri) {
  bool cancel = false;
  // h(uri) is evaluated before the ||, so every handler runs even after an earlier one cancelled.
  for (auto& h : startingHandlers) cancel = h(uri) || cancel;
  return cancel;
}

void FakeWeb::completeNavigation(bool success, bool cancelled) {
  for (auto& h : completedHandlers) h({success, cancelled});
}

void FakeWeb::failProcess(ProcessFailure failure) {
  for (auto& h : processFailedHandlers) h(failure);
}

void FakeWeb::fireTimers() {
  // The pending list is swapped out before firing. Timers started by a callback wait for the next
  // call instead of running now or disturbing this loop.
  for (auto& fire : std::exchange(timers, {})) fire();
}

void FakeWeb::postFromPage(const std::wstring& source, const std::wstring& json) {
  for (auto& h : messageHandlers) h(source, json);
}

std::vector<std::wstring> FakeWeb::since(size_t from) const {
  // A start at or past the end yields an empty list; for example, from 5 on a 3-line journal
  // returns nothing.
  return from < journal.size() ? std::vector<std::wstring>(journal.begin() + from, journal.end())
                               : std::vector<std::wstring>{};
}

std::unique_ptr<WebRuntime> fakeWebRuntime(std::shared_ptr<FakeWeb> web) {
  return std::make_unique<FakeRuntime>(std::move(web));
}

std::unique_ptr<WebHostPlatform> fakeWebHostPlatform(std::shared_ptr<FakeWeb> web) {
  return std::make_unique<FakePlatform>(std::move(web));
}

}  // namespace korvan::test
