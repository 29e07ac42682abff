// Windows: WebView2 through our own binding, the shell for known folders and
// links, and the page from the executable's resources (stored deflated).
#include <windows.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include <map>
#include <utility>
#include <vector>

#include "core/webview/packed_page.h"
#include "core/webview/page_resource.h"
#include "core/os/unique_handle_win32.h"
#include "core/webview/webview2/webview2_runtime.h"
#include "core/webview/webview_host.h"

namespace korvan {

namespace {

// Thread timers carry no pointer of ours, only their id. UI thread only.
std::map<UINT_PTR, std::function<void()>>& pendingTimers() {
  static std::map<UINT_PTR, std::function<void()>> timers;
  return timers;
}

void CALLBACK timerFired(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  auto& timers = pendingTimers();
  auto it = timers.find(id);
  if (it == timers.end()) return;
  auto fire = std::move(it->second);
  timers.erase(it);
  if (fire) fire();
}

class ShellPlatform final : public WebHostPlatform {
 public:
  ~ShellPlatform() override {
    for (UINT_PTR id : timers_) {
      KillTimer(nullptr, id);
      pendingTimers().erase(id);
    }
  }
  std::wstring localAppDataFolder() override {
    CoTaskMemString path;  // freed whether the call succeeds or not
    if (FAILED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, path.put())) || !path) return {};
    return path.get();
  }
  void openInDefaultBrowser(const std::wstring& uri) override {
    ShellExecuteW(nullptr, L"open", uri.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
  WebRect clientRect(NativeWindow window) override {
    RECT r{};
    if (!GetClientRect(static_cast<HWND>(window), &r)) return {};
    return {r.left, r.top, r.right, r.bottom};
  }
  // Runs from the message loop, like the runtime's own completions.
  void startTimer(unsigned milliseconds, std::function<void()> fire) override {
    const UINT_PTR id = SetTimer(nullptr, 0, milliseconds, timerFired);
    if (!id) return;
    pendingTimers()[id] = std::move(fire);
    timers_.push_back(id);
  }

 private:
  std::vector<UINT_PTR> timers_;
};

}  // namespace

std::unique_ptr<WebRuntime> systemWebRuntime() { return webview2::makeWebView2Runtime(); }

std::unique_ptr<WebHostPlatform> systemWebHostPlatform() { return std::make_unique<ShellPlatform>(); }

std::string loadPageResource(NativeModule module) {
  const HMODULE m = static_cast<HMODULE>(module);
  HRSRC info = FindResourceW(m, MAKEINTRESOURCEW(KORVAN_PAGE_RESOURCE), RT_RCDATA);
  if (!info) return {};
  HGLOBAL loaded = LoadResource(m, info);
  const DWORD size = SizeofResource(m, info);
  if (!loaded || size == 0) return {};
  const void* bytes = LockResource(loaded);
  if (!bytes) return {};
  return unpackPage(bytes, size);
}

}  // namespace korvan
