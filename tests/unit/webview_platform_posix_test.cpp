// The workbench backend of the page host: XDG folders, the page read from a
// named file, and a runtime that is never there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "core/webview/webview_host.h"
#include "tests/support/temp_dir.h"

namespace korvan {
namespace {

using test::TempDir;

// Sets or clears an environment variable for one scope.
class ScopedEnv {
 public:
  // The previous value is saved before anything is overwritten, and a null value unsets the
  // variable instead of setting it.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The text is copied into a std::string at once, because a later setenv may invalidate the
    // pointer that getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? setenv(name, value, 1) : unsetenv(name);
  }
  // Restores the saved text if the variable existed before, and otherwise unsets it, so a test
  // leaves the environment as it found it.
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object; every caller here passes a
  // string literal.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(WebHostPlatformPosix, LocalAppDataFollowsXdg) {
  struct Case {
    const char* dataHome;
    const char* home;
    std::wstring expected;
  };
  // An absolute XDG_DATA_HOME is used as it stands. A relative, empty or unset one falls back to
  // HOME plus /.local/share, and an unset or empty HOME gives an empty string.
  const Case cases[] = {
      {"/srv/xdg-data", "/home/ana", L"/srv/xdg-data"},
      {"relative/data", "/home/ana", L"/home/ana/.local/share"},  // XDG ignores relative paths
      {nullptr, "/home/ana", L"/home/ana/.local/share"},
      {"", "/home/ana", L"/home/ana/.local/share"},
      {nullptr, nullptr, L""},
      {nullptr, "", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.dataHome ? c.dataHome : "(unset)") + " " + (c.home ? c.home : "(unset)"));
    // These are declared inside the loop, so both variables are restored at the end of each case,
    // before the next case sets them.
    ScopedEnv data("XDG_DATA_HOME", c.dataHome);
    ScopedEnv home("HOME", c.home);
    EXPECT_EQ(systemWebHostPlatform()->localAppDataFolder(), c.expected);
  }
}

TEST(WebHostPlatformPosix, HostFoldersUnderXdgData) {
  TempDir dir;
  // The UTF-8 temporary dies at the end of this line, which is enough because setenv copies the
  // value.
  ScopedEnv data("XDG_DATA_HOME", wideToUtf8(dir.wide()).c_str());
  WebViewHost host(nullptr);
  EXPECT_EQ(host.pageFolderPath(), dir.wide() + L"/Korvan/Installer/ui");
  EXPECT_EQ(host.webViewDataFolderPath(), dir.wide() + L"/Korvan/Installer/WebView2");
  // The folders are expected to exist on disk, not just to be named.
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "Korvan/Installer/ui"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "Korvan/Installer/WebView2"));
}

// No WebView2 here: the program learns it at once, as on Windows without it.
TEST(WebHostPlatformPosix, RuntimeIsUnavailable) {
  TempDir dir;
  ScopedEnv data("XDG_DATA_HOME", wideToUtf8(dir.wide()).c_str());
  WebViewHost host(nullptr);
  std::vector<std::wstring> failures;
  // The failure must already be reported when start returns, exactly once and with kStartFailed.
  host.start("<p/>", nullptr, nullptr, [&](const std::wstring& f) { failures.push_back(f); });
  EXPECT_EQ(failures, std::vector<std::wstring>{WebViewHost::kStartFailed});
}

TEST(WebHostPlatformPosix, PageFromANamedFile) {
  TempDir dir;
  const std::wstring page = dir.file("installer.html");
  const std::string html = "<!doctype html><title>Korvan</title>" + test::noiseBytes(300000);
  test::writeBytes(page, html);
  const std::wstring empty = dir.file("empty.html");
  test::writeBytes(empty, "");
  // loadPageResource takes a non-const wchar_t*, hence the cast; the lambda's parameter keeps the
  // string alive for the call.
  auto load = [](const std::wstring& path) { return loadPageResource(const_cast<wchar_t*>(path.c_str())); };
  EXPECT_EQ(load(page), html);
  EXPECT_EQ(load(empty), "");
  EXPECT_EQ(load(dir.file("missing.html")), "");
  // An empty file, a missing file, a folder and a null path all give an empty string.
  EXPECT_EQ(load(dir.wide()), "");  // a folder
  EXPECT_EQ(loadPageResource(nullptr), "");
}

}  // namespace
}  // namespace korvan
