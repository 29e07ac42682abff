// korvan-bridge-harness --package FILE [--page FILE]
//
// The real bridge and install job behind a page host whose "web view" is this
// process's standard streams: every message the page posts arrives as one
// line on stdin, every message the program posts leaves as one line on
// stdout. The footer is read from FILE exactly as the installer reads it from
// its own executable (FILE is also the source of the offline copy). Runs until
// stdin closes and every job started has posted its final result.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "app_state.h"
#include "diagnostics.h"
#include "bridge.h"
#include "core/os/text.h"
#include "core/webview/webview_host.h"
#include "install_job.h"
#include "notifications.h"
#include "ui_queue.h"
#include "ui_routing.h"

using namespace korvan;

namespace {

// Messages of the harness's own, beside the job's reports.
constexpr unsigned kPageLine = 0x9001;    // lParam: std::wstring*
constexpr unsigned kStdinClosed = 0x9002;
constexpr unsigned kNavigated = 0x9003;

// The runtime: everything succeeds at once; navigation completes through the
// queue, as a real runtime completes it later through the message loop.
class StdioRuntime : public WebRuntime {
 public:
  explicit StdioRuntime(UiQueue* queue) : queue_(queue) {}

  bool createEnvironment(const std::wstring&, const std::wstring&,
                         std::function<void(bool)> done) override {
    done(true);
    return true;
  }
  bool createController(NativeWindow, std::function<void(bool)> done) override {
    done(true);
    return true;
  }
  void setVisible(bool) override {}
  bool setDefaultBackgroundColor(WebColor) override { return true; }
  void setBounds(WebRect) override {}
  bool setSetting(WebSetting, bool) override { return true; }
  void addWebMessageReceived(
      std::function<void(const std::wstring&, const std::wstring&)> handler) override {
    onMessage_ = std::move(handler);
  }
  void addNavigationStarting(std::function<bool(const std::wstring&)> handler) override {
    onStarting_ = std::move(handler);
  }
  void addNavigationCompleted(std::function<void(NavigationResult)> handler) override {
    onCompleted_ = std::move(handler);
  }
  bool setVirtualHostNameToFolderMapping(const std::wstring&, const std::wstring&,
                                         HostResourceAccess) override {
    return true;
  }
  bool navigate(const std::wstring& uri) override {
    if (onStarting_ && onStarting_(uri)) return true;
    queue_->post({kNavigated, 0, 0});
    return true;
  }
  void postWebMessageAsJson(const std::wstring& json) override {
    std::cout << wideToUtf8(json) << '\n' << std::flush;
  }

  void navigated() {
    if (onCompleted_) onCompleted_({true, false});
  }
  void fromPage(const std::wstring& json) {
    if (onMessage_) onMessage_(WebViewHost::kPageAddress, json);
  }

 private:
  UiQueue* queue_;
  std::function<void(const std::wstring&, const std::wstring&)> onMessage_;
  std::function<bool(const std::wstring&)> onStarting_;
  std::function<void(NavigationResult)> onCompleted_;
};

int usage() {
  std::cerr << "usage: korvan-bridge-harness --package FILE [--page FILE]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string package, pageFile;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--package" && i + 1 < argc) package = argv[++i];
    else if (arg == "--page" && i + 1 < argc) pageFile = argv[++i];
    else return usage();
  }
  if (package.empty()) return usage();

  UiQueue queue;
  loadAppStateFrom(utf8ToWide(package));
  startDiagnostics();
  AppState& app = appState();
  app.mainWindow = &queue;

  std::string page = "<!doctype html><title>Korvan</title>";
  if (!pageFile.empty()) {
    // Without executable resources the "module" is the page file's path.
    std::wstring path = utf8ToWide(pageFile);
    page = loadPageResource(path.data());
    if (page.empty()) {
      std::cerr << "korvan-bridge-harness: cannot read " << pageFile << "\n";
      return 1;
    }
  }
  auto runtime = std::make_unique<StdioRuntime>(&queue);
  StdioRuntime* stdio = runtime.get();
  app.webHost = std::make_unique<WebViewHost>(nullptr, std::move(runtime), systemWebHostPlatform());
  bool failed = false;
  app.webHost->start(
      std::move(page), [] {}, handleBridgeCommand,
      [&](const std::wstring& message) {
        std::cerr << "korvan-bridge-harness: " << wideToUtf8(message) << "\n";
        failed = true;
      });
  if (failed) return 1;
  app.webMode = app.mode != InstallMode::Unconfigured;

  std::thread([&queue] {
    std::string line;
    while (std::getline(std::cin, line)) {
      if (line.empty()) continue;
      queue.post({kPageLine, 0, reinterpret_cast<intptr_t>(new std::wstring(utf8ToWide(line)))});
    }
    queue.post({kStdinClosed, 0, 0});
  }).detach();

  // The UI thread: the page's messages and the job's reports, in arrival order.
  bool stdinOpen = true;
  uint32_t results = 0;
  while (stdinOpen || results < installJobsStarted()) {
    PostedMessage m;
    if (!queue.waitPop(&m, std::chrono::hours(1))) continue;
    switch (m.message) {
      case kPageLine: {
        std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(m.lParam));
        stdio->fromPage(*text);
        break;
      }
      case kStdinClosed:
        stdinOpen = false;
        break;
      case kNavigated:
        stdio->navigated();
        break;
      default: {
        if (m.message == WM_APP_DONE && m.lParam) ++results;
        const UiRoute r = routeUiEvent(m.message, m.wParam, m.lParam, app.webMode);
        if (r.kind == UiRoute::PageEvent) emitEvent(r.eventName, r.payload);
        freeUiPayload(m.message, m.lParam);
      }
    }
  }
  return 0;
}
