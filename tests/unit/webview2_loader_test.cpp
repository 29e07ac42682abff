// Finding and starting the WebView2 runtime: a loader DLL beside the program,
// the installed runtime through the registry (a throw-away Wine prefix only),
// and the clean failure when there is neither — the path every machine
// without WebView2, and Wine, takes. Also the page resource.
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <map>
#include <vector>

#include "core/os/text.h"
#include "core/webview/webview2/com_objects.h"
#include "core/webview/webview2/loader.h"
#include "core/webview/webview_host.h"
#include "tests/support/platform.h"
#include "tests/support/temp_dir.h"
#include "tests/support/win32/fake_webview2_dll.h"

namespace korvan::webview2 {
namespace {

using test::TempDir;

std::wstring testProgramFolder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  return p.substr(0, p.find_last_of(L"\\/"));
}

// The fake DLL copied to `target` and loaded from there, so the test can
// script it before the loader finds it; unloaded (and so deletable) after.
class PlacedFake {
 public:
  explicit PlacedFake(const std::wstring& target) : path_(target) {
    std::filesystem::create_directories(test::fsPath(target).parent_path());
    std::filesystem::copy_file(test::fsPath(testProgramFolder() + L"\\" + kFakeWebView2Dll), test::fsPath(target));
    module_ = LoadLibraryExW(target.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  }
  ~PlacedFake() {
    // Ours, and the one the loader keeps for the process.
    if (!module_) return;
    const HMODULE self = module_;
    FreeLibrary(self);
    if (GetModuleHandleW(path_.c_str())) FreeLibrary(self);
  }
  bool loaded() const { return module_ != nullptr; }
  void script(HRESULT callResult, HRESULT completion) {
    fn<FakeWebView2ScriptFn>("fakeWebView2Script")(callResult, completion);
  }
  const FakeWebView2Call& lastCall() { return *fn<FakeWebView2LastCallFn>("fakeWebView2LastCall")(); }

 private:
  template <class F>
  F fn(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void (*)()>(GetProcAddress(module_, name)));
  }
  std::wstring path_;
  HMODULE module_ = nullptr;
};

struct Outcome {
  int calls = 0;
  HRESULT status = S_OK;
};

HRESULT createWith(const std::wstring& loaderFolder, Outcome* outcome) {
  auto options = EnvironmentOptions::create();
  options->put_AdditionalBrowserArguments(L"--disable-gpu");
  auto handler = EnvironmentCompletedHandler::create([outcome](HRESULT status, ICoreWebView2Environment*) {
    ++outcome->calls;
    outcome->status = status;
    return S_OK;
  });
  return createEnvironmentFrom(loaderFolder, L"C:\\dados\\WebView2", options.get(), handler.get());
}

TEST(WebView2Loader, LoaderInAGivenFolderComesFirst) {
  TempDir dir;
  PlacedFake fake(dir.wide() + L"\\WebView2Loader.dll");
  ASSERT_TRUE(fake.loaded());
  fake.script(S_OK, E_ABORT);
  Outcome outcome;
  EXPECT_EQ(createWith(dir.wide(), &outcome), S_OK);
  EXPECT_EQ(outcome.calls, 1);
  EXPECT_EQ(outcome.status, E_ABORT);
  const FakeWebView2Call& call = fake.lastCall();
  EXPECT_EQ(call.entry, 1);
  EXPECT_FALSE(call.browserFolderGiven);  // the installed runtime, whichever it is
  EXPECT_STREQ(call.userData, L"C:\\dados\\WebView2");
  EXPECT_STREQ(call.arguments, L"--disable-gpu");

  // A refused call is passed on; the handler is not called.
  fake.script(E_ACCESSDENIED, S_OK);
  Outcome refused;
  EXPECT_EQ(createWith(dir.wide(), &refused), E_ACCESSDENIED);
  EXPECT_EQ(refused.calls, 0);
}

TEST(WebView2Loader, NothingInstalledIsACleanFailure) {
  if (!installedRuntimeDll().empty()) GTEST_SKIP() << "a WebView2 runtime is installed here";
  TempDir dir;  // no loader inside
  Outcome outcome;
  EXPECT_EQ(createWith(dir.wide(), &outcome), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(outcome.calls, 0);
}

TEST(WebView2Loader, RuntimeVersions) {
  const struct {
    const wchar_t* version;
    bool usable;
  } cases[] = {
      {L"138.0.3351.48", true}, {L"86.0.616.0", true},  {L"86.0.616.1", true},  {L"87.0.0.0", true},
      {L"86.0.615.99", false},  {L"85.9.999.9", false}, {L"9.0.0.0", false},    {L"138.0.3351", false},
      {L"138.0.3351.48.1", false}, {L"138..3351.48", false}, {L"v138.0.0.0", false}, {L"", false},
      {L"138.0.3351.48 ", false}, {L"99999999999.0.0.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isUsableRuntimeVersion(c.version), c.usable) << wideToUtf8(c.version);
}

// EdgeUpdate's keys for the installed runtime, per user or per machine (the
// 32-bit view, as EdgeUpdate writes them), written into the throw-away Wine
// prefix and removed again.
class FakeInstalledRuntime {
 public:
  static constexpr const wchar_t* kRoot = L"Microsoft\\EdgeUpdate";
  explicit FakeInstalledRuntime(HKEY root) {
    usable_ = RegOpenKeyExW(root, L"Software", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &software_) == ERROR_SUCCESS;
    HKEY existing = nullptr;
    if (usable_) usable_ = RegOpenKeyExW(software_, kRoot, 0, KEY_READ, &existing) != ERROR_SUCCESS;
    if (existing) RegCloseKey(existing);
  }
  ~FakeInstalledRuntime() {
    if (usable_) clear();
    if (software_) RegCloseKey(software_);
  }
  bool usable() const { return usable_; }
  void set(const wchar_t* key, const wchar_t* name, const std::wstring& value) {
    const std::wstring path = std::wstring(kRoot) + L"\\" + key + L"\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    HKEY k = nullptr;
    ASSERT_EQ(RegCreateKeyExW(software_, path.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &k, nullptr), ERROR_SUCCESS);
    RegSetValueExW(k, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(k);
  }
  void clear() { RegDeleteTreeW(software_, kRoot); }

 private:
  HKEY software_ = nullptr;
  bool usable_ = false;
};

TEST(WebView2Loader, InstalledRuntimeThroughTheRegistry) {
  if (!test::underWine()) GTEST_SKIP() << "writes the registry: only in a throw-away Wine prefix";
  // An elevated process (Wine's) takes the per-machine registration only.
  const bool elevated = processIsElevated();
  FakeInstalledRuntime registry(elevated ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER);
  if (!registry.usable()) GTEST_SKIP() << "EdgeUpdate keys exist already";
  TempDir dir;
  const std::wstring versionFolder = dir.wide() + L"\\138.0.3351.48";
  const std::wstring dll = versionFolder + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
  PlacedFake fake(dll);
  ASSERT_TRUE(fake.loaded());

  struct Case {
    const char* name;
    const wchar_t* pv;  // null: not written
    std::wstring folder;
    bool found;
  };
  const Case cases[] = {
      {"installed", L"138.0.3351.48", versionFolder, true},
      {"folder with a trailing separator", L"138.0.3351.48", versionFolder + L"\\", true},
      {"no presence value", nullptr, versionFolder, false},
      {"uninstalled", L"0.0.0.0", versionFolder, false},
      {"empty presence value", L"", versionFolder, false},
      {"too old", L"85.0.564.0", dir.wide() + L"\\85.0.564.0", false},
      {"folder without the DLL", L"139.0.1.0", dir.wide() + L"\\139.0.1.0", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    registry.clear();
    if (c.pv) registry.set(L"Clients", L"pv", c.pv);
    registry.set(L"ClientState", L"EBWebView", c.folder);
    EXPECT_EQ(installedRuntimeDll(), c.found ? dll : L"");
  }

  if (elevated) {
    FakeInstalledRuntime perUser(HKEY_CURRENT_USER);
    ASSERT_TRUE(perUser.usable());
    registry.clear();
    perUser.set(L"Clients", L"pv", L"138.0.3351.48");
    perUser.set(L"ClientState", L"EBWebView", versionFolder);
    EXPECT_EQ(installedRuntimeDll(), L"") << "an elevated process took the per-user runtime";
  }

  registry.clear();
  registry.set(L"Clients", L"pv", L"138.0.3351.48");
  registry.set(L"ClientState", L"EBWebView", versionFolder);
  fake.script(S_OK, E_FAIL);
  TempDir noLoader;
  Outcome outcome;
  EXPECT_EQ(createWith(noLoader.wide(), &outcome), S_OK);
  EXPECT_EQ(outcome.calls, 1);
  const FakeWebView2Call& call = fake.lastCall();
  EXPECT_EQ(call.entry, 2);
  EXPECT_TRUE(call.flag);
  EXPECT_EQ(call.runtimeType, 0);  // the installed runtime
  EXPECT_STREQ(call.userData, L"C:\\dados\\WebView2");
  EXPECT_STREQ(call.arguments, L"--disable-gpu");
}

// Sets variables of this process for one scope.
class ScopedVariables {
 public:
  explicit ScopedVariables(std::initializer_list<std::pair<const wchar_t*, std::wstring>> values) {
    for (const auto& [name, value] : values) {
      names_.push_back(name);
      SetEnvironmentVariableW(name, value.c_str());
    }
  }
  ~ScopedVariables() {
    for (const wchar_t* name : names_) SetEnvironmentVariableW(name, nullptr);
  }

 private:
  std::vector<const wchar_t*> names_;
};

// A fixed-version runtime named by the environment is started as such, with
// the overridden data folder and our arguments plus the extra ones; an
// elevated process (Wine's, an administrator's) starts nothing it names.
TEST(WebView2Loader, FixedVersionRuntimeFromTheEnvironment) {
  TempDir dir;
  PlacedFake fake(dir.wide() + L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll");
  ASSERT_TRUE(fake.loaded());
  fake.script(S_OK, S_OK);
  ScopedVariables variables{{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", dir.wide()},
                            {L"WEBVIEW2_USER_DATA_FOLDER", dir.wide() + L"\\perfil"},
                            {L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS", L"--remote-debugging-port=9222"}};
  EXPECT_EQ(environmentVariable(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS"), L"--remote-debugging-port=9222");
  TempDir noLoader;
  Outcome outcome;
  if (processIsElevated()) {
    if (!installedRuntimeDll().empty()) GTEST_SKIP() << "elevated, with a WebView2 runtime installed";
    EXPECT_EQ(createWith(noLoader.wide(), &outcome), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(outcome.calls, 0);
    EXPECT_EQ(fake.lastCall().entry, 0);  // the named runtime never ran
    return;
  }
  EXPECT_EQ(createWith(noLoader.wide(), &outcome), S_OK);
  EXPECT_EQ(outcome.calls, 1);
  const FakeWebView2Call& call = fake.lastCall();
  EXPECT_EQ(call.entry, 2);
  EXPECT_EQ(call.runtimeType, 1);  // fixed version
  EXPECT_EQ(std::wstring(call.userData), dir.wide() + L"\\perfil");
  EXPECT_STREQ(call.arguments, L"--disable-gpu --remote-debugging-port=9222");

  // Named but missing: no other runtime is tried.
  ScopedVariables missing{{L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", dir.wide() + L"\\nada"}};
  Outcome none;
  EXPECT_EQ(createWith(noLoader.wide(), &none), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(none.calls, 0);
}

// What the program sees on a machine without WebView2: one failure with the
// exact text, at once, and nothing later.
TEST(WebView2Loader, HostWithoutRuntimeFailsCleanly) {
  if (!test::underWine()) GTEST_SKIP() << "creates the host's folders in the user's profile";
  if (!installedRuntimeDll().empty()) GTEST_SKIP() << "a WebView2 runtime is installed here";
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  // Hidden, and message-only: the tests run without a display.
  const HWND window = CreateWindowExW(0, L"STATIC", L"Korvan", WS_POPUP, 0, 0, 520, 465, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  {
    WebViewHost host(window);
    int ready = 0;
    std::vector<std::wstring> failures;
    host.start(
        "<p>Korvan</p>", [&] { ++ready; }, nullptr, [&](const std::wstring& f) { failures.push_back(f); });
    EXPECT_EQ(failures, std::vector<std::wstring>{L"Não foi possível iniciar o WebView2."});
    MSG msg;
    for (int i = 0; i < 1000 && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE); ++i) DispatchMessageW(&msg);
    EXPECT_EQ(failures.size(), 1u);
    EXPECT_EQ(ready, 0);
    host.resize();  // no view: nothing happens
    host.postJson(L"{}");
  }
  DestroyWindow(window);
  CoUninitialize();
}

TEST(WebHostPlatformWin32, ShellFacilities) {
  auto platform = systemWebHostPlatform();
  const std::wstring local = platform->localAppDataFolder();
  EXPECT_FALSE(local.empty());
  EXPECT_TRUE(std::filesystem::is_directory(test::fsPath(local)));
  const HWND window = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 10, 20, 300, 200, HWND_MESSAGE, nullptr,
                                      GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(platform->clientRect(window), (WebRect{0, 0, 300, 200}));
  DestroyWindow(window);
}

// The test program carries a page as its RCDATA KORVAN_PAGE_RESOURCE, as the installer does.
TEST(WebHostPlatformWin32, PageResource) {
  EXPECT_EQ(loadPageResource(GetModuleHandleW(nullptr)),
            "<!doctype html><p>Instala\xc3\xa7\xc3\xa3o</p>\n");
  EXPECT_EQ(loadPageResource(GetModuleHandleW(L"kernel32.dll")), "");
}

}  // namespace
}  // namespace korvan::webview2
