// Windows: WebView2 through our own binding, the shell for known folders and
// links, and the page from the executable's resources.
#include <windows.h>
#include <knownfolders.h>
#include <shellapi.h>
#include <shlobj.h>

#include "core/webview2/webview2_runtime.h"
#include "core/webview_host.h"

namespace korvan {

namespace {

class ShellPlatform final : public WebHostPlatform {
 public:
  std::wstring localAppDataFolder() override {
    PWSTR path = nullptr;
    std::wstring result;
    // A failed call and a null path both leave the result empty, which stands for "no folder".
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path)) && path) result = path;
    CoTaskMemFree(path);  // owed even when the call failed
    return result;
  }
  void openInDefaultBrowser(const std::wstring& uri) override {
    ShellExecuteW(nullptr, L"open", uri.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
  }
  WebRect clientRect(NativeWindow window) override {
    RECT r{};
    // A failed query gives an all-zero rectangle. GetClientRect's left and top are always 0, so
    // right and bottom are the width and height.
    if (!GetClientRect(static_cast<HWND>(window), &r)) return {};
    return {r.left, r.top, r.right, r.bottom};
  }
};

}  // namespace

std::unique_ptr<WebRuntime> systemWebRuntime() { return webview2::makeWebView2Runtime(); }

std::unique_ptr<WebHostPlatform> systemWebHostPlatform() { return std::make_unique<ShellPlatform>(); }

std::string loadPageResource(NativeModule module) {
  const HMODULE m = static_cast<HMODULE>(module);
  // Looks up the page in `module`'s RCDATA resources; any failed step returns an empty string.
  HRSRC info = FindResourceW(m, MAKEINTRESOURCEW(203), RT_RCDATA);
  if (!info) return {};
  HGLOBAL loaded = LoadResource(m, info);
  const DWORD size = SizeofResource(m, info);
  if (!loaded || size == 0) return {};
  const void* bytes = LockResource(loaded);
  if (!bytes) return {};
  // The resource bytes are copied into a string that owns them. The length comes from
  // SizeofResource, so zero bytes inside the page are kept.
  return std::string(static_cast<const char*>(bytes), size);
}

}  // namespace korvan
