#include "core/webview/webview_host.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "core/os/diag_log.h"
#include "core/os/file.h"

namespace korvan {

const wchar_t WebViewHost::kHostName[] = L"installer.korvan.local";
const wchar_t WebViewHost::kPageAddress[] = L"https://installer.korvan.local/index.html";
const wchar_t WebViewHost::kStartFailed[] = L"Não foi possível iniciar o WebView2.";
const wchar_t WebViewHost::kPrepareFailed[] = L"Não foi possível preparar a interface do instalador.";
const wchar_t WebViewHost::kLoadFailed[] = L"Falha ao carregar a interface do instalador.";

namespace {

// The page's own background, so the view never flashes white while loading.
constexpr WebColor kPageBackground{255, 12, 9, 8};

bool startsWith(const std::wstring& text, const std::wstring& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// Whether the file at `path` holds exactly `bytes`.
bool fileHolds(const std::wstring& path, const std::string& bytes) {
  File file = File::openRead(path);
  uint64_t size = 0;
  if (!file || !file.size(&size) || size != bytes.size()) return false;
  std::string got(bytes.size(), '\0');
  size_t at = 0;
  while (at < got.size()) {
    uint32_t done = 0;
    const size_t want = std::min<size_t>(got.size() - at, 1u << 20);
    if (!file.read(&got[at], static_cast<uint32_t>(want), &done) || done == 0) return false;
    at += done;
  }
  return got == bytes;
}

}  // namespace

WebViewHost::WebViewHost(NativeWindow parentWindow)
    : WebViewHost(parentWindow, systemWebRuntime(), systemWebHostPlatform()) {}

WebViewHost::WebViewHost(NativeWindow parentWindow, std::unique_ptr<WebRuntime> runtime,
                         std::unique_ptr<WebHostPlatform> platform)
    : parentWindow_(parentWindow), platform_(std::move(platform)), runtime_(std::move(runtime)) {}

WebViewHost::~WebViewHost() = default;

void WebViewHost::start(std::string pageHtml, ReadyCallback onReady, TextCallback onMessage,
                        TextCallback onFailed) {
  diagLog({"webview: starting"});
  pageHtml_ = std::move(pageHtml);
  onReady_ = std::move(onReady);
  onMessage_ = std::move(onMessage);
  onFailed_ = std::move(onFailed);
  // Without the known folder the runtime would make its data folder beside
  // the executable (Downloads): the classic window serves instead.
  const std::wstring dataFolder = webViewDataFolderPath();
  if (dataFolder.empty()) return fail(kPrepareFailed, "no local application data folder");
  // Software rendering: installer pages need no GPU, and broken drivers are
  // a common reason for a blank view.
  const bool asked = runtime_->createEnvironment(dataFolder, L"--disable-gpu",
                                                 [this](bool ok) { environmentCompleted(ok); });
  if (!asked) return fail(kStartFailed, "environment creation refused");
  // A runtime that never answers (stuck install, environment that never
  // completes) would otherwise leave the window hidden for good.
  platform_->startTimer(loadTimeoutMs_, [this] { loadTimedOut(); });
}

void WebViewHost::environmentCompleted(bool ok) {
  if (failed_) return;  // too late: the program has fallen back
  if (!ok) return fail(kStartFailed, "environment failed");
  // A refused call never completes; without this report the main window
  // would stay hidden for good.
  if (!runtime_->createController(parentWindow_, [this](bool done) { controllerCompleted(done); }))
    fail(kStartFailed, "controller creation refused");
}

void WebViewHost::controllerCompleted(bool ok) {
  if (failed_) {
    // Too late: a view that comes up now must not cover the classic window.
    if (ok) runtime_->setVisible(false);
    return;
  }
  if (!ok) return fail(kStartFailed, "controller failed");
  viewExists_ = true;
  runtime_->setVisible(true);
  runtime_->setDefaultBackgroundColor(kPageBackground);
  resize();
  for (WebSetting s : {WebSetting::DevTools, WebSetting::DefaultContextMenus,
                       WebSetting::ZoomControl, WebSetting::PinchZoom})
    runtime_->setSetting(s, false);
  // A file dropped on the view would replace the installer with it.
  runtime_->setAllowExternalDrop(false);

  // Before anything is navigated, so the page's first message is not missed.
  runtime_->addWebMessageReceived(
      [this](const std::wstring& source, const std::wstring& json) { messageReceived(source, json); });
  runtime_->addNavigationStarting([this](const std::wstring& uri) { return navigationStarting(uri); });
  runtime_->addNavigationCompleted([this](NavigationResult r) { navigationCompleted(r); });
  runtime_->addProcessFailed([this](ProcessFailure f) { processFailed(f); });

  const std::wstring folder = pageFolderPath();
  if (!writePage(folder)) return fail(kPrepareFailed, "page file not written");
  if (!runtime_->setVirtualHostNameToFolderMapping(kHostName, folder, HostResourceAccess::Deny))
    return fail(kPrepareFailed, "page folder not mapped");
  if (!runtime_->navigate(kPageAddress)) fail(kLoadFailed, "navigation refused");
}

void WebViewHost::messageReceived(const std::wstring& source, const std::wstring& json) {
  // Only our page may command the installer: not a frame it embeds, nor a
  // document the view reached some other way.
  if (!startsWith(source, kPageAddress)) return;
  // A page hidden by the fallback commands nothing.
  if (failed_) return;
  if (onMessage_) onMessage_(json);
}

// The view shows our page and nothing else: anything else it loaded (a
// dropped file, a file: or data: link) would replace the installer with a
// page that has no way back. Web links open in the user's own browser.
bool WebViewHost::navigationStarting(const std::wstring& uri) {
  if (startsWith(uri, kPageAddress)) return false;
  if (startsWith(uri, L"http://") || startsWith(uri, L"https://")) platform_->openInDefaultBrowser(uri);
  return true;
}

// Only the first load of our page decides. The runtime completes the
// navigations we cancel, without success; once the page has loaded, no
// later navigation may throw the player out of a working page.
void WebViewHost::navigationCompleted(NavigationResult result) {
  if (failed_) return;
  if (result.success) {
    loaded_ = true;
    if (onReady_) onReady_();
    return;
  }
  if (!loaded_ && !result.cancelled) fail(kLoadFailed, "page load failed");
}

// A dead browser or renderer leaves a blank view that never recovers by
// itself; an unresponsive renderer may still come back.
void WebViewHost::processFailed(ProcessFailure failure) {
  if (failure == ProcessFailure::BrowserExited)
    fail(kLoadFailed, "the browser process exited");
  else if (failure == ProcessFailure::RenderExited)
    fail(kLoadFailed, "the renderer process exited");
}

void WebViewHost::loadTimedOut() {
  if (loaded_) return;
  if (viewExists_)
    fail(kLoadFailed, "page load timed out");
  else
    fail(kStartFailed, "runtime start timed out");
}

bool WebViewHost::writePage(const std::wstring& folder) {
  // Without the known folder there is no page folder; a bare "index.html"
  // would land in whatever the current folder is.
  if (folder.empty()) return false;
  const std::wstring path = folder + kPathSeparator + L"index.html";
  // Another instance's view may be reading the page: the same page is left
  // as it is rather than rewritten under it (a sharing violation there).
  if (fileHolds(path, pageHtml_)) return true;
  File file = File::createWrite(path);
  if (!file) return false;
  if (!file.writeAll(pageHtml_.data(), pageHtml_.size())) {
    file.close();
    deleteFile(path);  // a half page would load as a broken interface next time
    return false;
  }
  file.close();
  return true;
}

void WebViewHost::resize() {
  if (viewUsable()) runtime_->setBounds(platform_->clientRect(parentWindow_));
}

void WebViewHost::parentShown() {
  if (!viewUsable()) return;
  runtime_->setVisible(false);
  runtime_->setVisible(true);
  resize();
  runtime_->moveFocus();
}

void WebViewHost::parentMoved() {
  if (viewUsable()) runtime_->notifyParentWindowPositionChanged();
}

void WebViewHost::parentFocused() {
  if (viewUsable()) runtime_->moveFocus();
}

void WebViewHost::postJson(const std::wstring& text) {
  if (viewUsable()) runtime_->postWebMessageAsJson(text);
}

std::wstring WebViewHost::pageFolderPath() { return folderUnderLocalAppData(L"ui"); }

std::wstring WebViewHost::webViewDataFolderPath() { return folderUnderLocalAppData(L"WebView2"); }

std::wstring WebViewHost::folderUnderLocalAppData(const wchar_t* tail) {
  std::wstring path = platform_->localAppDataFolder();
  if (path.empty()) return path;
  for (const wchar_t* part : {L"Korvan", L"Installer", tail}) {
    if (path.back() != kPathSeparator) path += kPathSeparator;
    path += part;
  }
  createDirectories(path);  // a failure shows up when the folder is used
  return path;
}

void WebViewHost::fail(const wchar_t* message, const char* reason) {
  if (failed_) return;
  failed_ = true;
  diagLog({"webview: falling back to the classic window: ", reason});
  // The classic controls take the client area; a view left visible would
  // cover them.
  if (viewExists_) runtime_->setVisible(false);
  if (onFailed_) onFailed_(message);
}

}  // namespace korvan
