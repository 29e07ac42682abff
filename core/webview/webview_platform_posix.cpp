// The workbench has neither WebView2 nor a shell to hand links to: the
// runtime is never available (the program falls back, as on a machine without
// WebView2) and known folders follow XDG.
#include <cstdlib>

#include "core/os/file.h"
#include "core/os/text.h"
#include "core/webview/webview_host.h"

namespace korvan {

namespace {

class UnavailableRuntime final : public WebRuntime {
 public:
  bool createEnvironment(const std::wstring&, const std::wstring&,
                         std::function<void(bool)>) override {
    return false;
  }
  bool createController(NativeWindow, std::function<void(bool)>) override { return false; }
  void setVisible(bool) override {}
  bool setDefaultBackgroundColor(WebColor) override { return false; }
  void setBounds(WebRect) override {}
  bool setSetting(WebSetting, bool) override { return false; }
  void addWebMessageReceived(
      std::function<void(const std::wstring&, const std::wstring&)>) override {}
  void addNavigationStarting(std::function<bool(const std::wstring&)>) override {}
  void addNavigationCompleted(std::function<void(NavigationResult)>) override {}
  bool setVirtualHostNameToFolderMapping(const std::wstring&, const std::wstring&,
                                         HostResourceAccess) override {
    return false;
  }
  bool navigate(const std::wstring&) override { return false; }
  void postWebMessageAsJson(const std::wstring&) override {}
};

class XdgPlatform final : public WebHostPlatform {
 public:
  // Local application data is the XDG data folder: per user, not roaming.
  std::wstring localAppDataFolder() override {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && data[0] == '/') return utf8ToWide(data);
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return utf8ToWide(std::string(home) + "/.local/share");
    return {};
  }
  void openInDefaultBrowser(const std::wstring&) override {}
  WebRect clientRect(NativeWindow) override { return {}; }
  // No message loop to run timers in; the workbench's runtimes never stall.
  void startTimer(unsigned, std::function<void()>) override {}
};

}  // namespace

std::unique_ptr<WebRuntime> systemWebRuntime() { return std::make_unique<UnavailableRuntime>(); }

std::unique_ptr<WebHostPlatform> systemWebHostPlatform() { return std::make_unique<XdgPlatform>(); }

std::string loadPageResource(NativeModule module) {
  if (!module) return {};
  File file = File::openRead(static_cast<const wchar_t*>(module));
  uint64_t size = 0;
  if (!file || !file.size(&size) || size == 0 || size > 0x7FFFFFFF) return {};
  std::string bytes(static_cast<size_t>(size), '\0');
  size_t got = 0;
  while (got < bytes.size()) {
    uint32_t done = 0;
    const size_t want = bytes.size() - got;
    if (!file.read(&bytes[got], static_cast<uint32_t>(want), &done) || done == 0) return {};
    got += done;
  }
  return bytes;
}

}  // namespace korvan
