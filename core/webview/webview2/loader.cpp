#include "core/webview/webview2/loader.h"

#include <array>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/os/file.h"
#include "core/os/unique_handle_win32.h"

namespace korvan::webview2 {

namespace {

constexpr wchar_t kStableRuntime[] = L"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
using Version = std::array<uint64_t, 4>;

// "a.b.c.d": four decimal parts, none larger than 32 bits.
constexpr std::optional<Version> parseVersion(std::wstring_view text) {
  Version parts{};
  size_t at = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (at >= text.size() || text[at] < L'0' || text[at] > L'9') return std::nullopt;
    uint64_t value = 0;
    while (at < text.size() && text[at] >= L'0' && text[at] <= L'9') {
      value = value * 10 + static_cast<uint64_t>(text[at] - L'0');
      if (value > 0xFFFFFFFFu) return std::nullopt;  // no version part is that large
      ++at;
    }
    parts[i] = value;
    if (i + 1 < parts.size()) {
      if (at >= text.size() || text[at] != L'.') return std::nullopt;
      ++at;
    }
  }
  if (at != text.size()) return std::nullopt;
  return parts;
}
constexpr Version kOldestVersion = parseVersion(kOldestRuntimeVersion).value();

// By full path only; its own dependencies come from its folder or System32,
// never from the current folder or PATH.
HMODULE loadByFullPath(const std::wstring& path) {
  if (!isExistingFile(path)) return nullptr;
  return LoadLibraryExW(path.c_str(), nullptr,
                        LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

template <class Fn>
Fn exported(HMODULE module, const char* name) {
  if (!module) return nullptr;
  // Through void(*)(): the documented way to say the cast is intended.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// EdgeUpdate writes its keys to the 32-bit view.
std::wstring readRegistryString(HKEY root, const std::wstring& subkey, const wchar_t* name) {
  UniqueKey key;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, key.put()) != ERROR_SUCCESS)
    return {};
  DWORD bytes = 0;
  if (RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
    return {};
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) != ERROR_SUCCESS)
    return {};
  value.resize(std::wcslen(value.c_str()));
  return value;
}

const wchar_t* architectureFolder() { return sizeof(void*) == 8 ? L"x64" : L"x86"; }

std::wstring runtimeDllIn(const std::wstring& folder) {
  return folder + L"\\EBWebView\\" + architectureFolder() + L"\\EmbeddedBrowserWebView.dll";
}

// "C:\..." or "\\server\...": not relative to any current or program folder.
bool isAbsolutePath(const std::wstring& path) {
  const auto slash = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (path.size() >= 3 && path[1] == L':' && slash(path[2]))
    return (path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z');
  return path.size() >= 3 && slash(path[0]) && slash(path[1]) && !slash(path[2]);
}

// The runtime types of the creation export.
constexpr int kInstalledRuntime = 0;
constexpr int kFixedVersionRuntime = 1;

}  // namespace

LaunchSettings withEnvironmentOverrides(LaunchSettings ours, const VariableLookup& variable) {
  const std::wstring folder = variable(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER");
  if (isAbsolutePath(folder)) ours.runtimeFolder = folder;
  const std::wstring data = variable(L"WEBVIEW2_USER_DATA_FOLDER");
  if (!data.empty()) ours.userDataFolder = data;
  const std::wstring more = variable(L"WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS");
  if (!more.empty()) ours.arguments += (ours.arguments.empty() ? L"" : L" ") + more;
  return ours;
}

std::wstring environmentVariable(const wchar_t* name) {
  std::wstring value(256, L'\0');
  for (int tries = 0; tries < 3; ++tries) {
    const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.assign(n, L'\0');  // n counts the terminator when the buffer was short
  }
  return {};
}

bool isUsableRuntimeVersion(const std::wstring& version) {
  const std::optional<Version> parts = parseVersion(version);
  return parts && *parts >= kOldestVersion;
}

std::wstring installedRuntimeDll() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    // The documented presence check first: EdgeUpdate leaves ClientState
    // behind after an uninstall.
    const std::wstring pv =
        readRegistryString(root, std::wstring(L"Software\\Microsoft\\EdgeUpdate\\Clients\\") + kStableRuntime, L"pv");
    if (pv.empty() || pv == L"0.0.0.0") continue;
    std::wstring folder = readRegistryString(
        root, std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + kStableRuntime, L"EBWebView");
    while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    const size_t slash = folder.find_last_of(L"\\/");
    if (slash == std::wstring::npos || !isUsableRuntimeVersion(folder.substr(slash + 1))) continue;
    const std::wstring dll = runtimeDllIn(folder);
    if (isExistingFile(dll)) return dll;
  }
  return {};
}

HRESULT createEnvironmentFrom(const std::wstring& loaderFolder, PCWSTR userDataFolder,
                              ICoreWebView2EnvironmentOptions* options,
                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  if (!loaderFolder.empty()) {
    UniqueModule loader(loadByFullPath(loaderFolder + L"\\WebView2Loader.dll"));
    if (auto create = exported<CreateCoreWebView2EnvironmentWithOptionsFn>(
            loader.get(), "CreateCoreWebView2EnvironmentWithOptions")) {
      static_cast<void>(loader.release());  // kept for the life of the process
      return create(nullptr, userDataFolder, options, handler);
    }
  }
  // The vendor's loader reads the overrides itself; the runtime's DLL does not.
  LaunchSettings ours{L"", userDataFolder ? userDataFolder : L"", L""};
  if (options) {
    CoTaskMemString arguments;
    if (SUCCEEDED(options->get_AdditionalBrowserArguments(arguments.put())) && arguments)
      ours.arguments = arguments.get();
  }
  const LaunchSettings settings = withEnvironmentOverrides(ours, environmentVariable);
  if (options && settings.arguments != ours.arguments)
    options->put_AdditionalBrowserArguments(settings.arguments.c_str());
  // A fixed-version runtime named by the administrator is the only one tried.
  const bool fixed = !settings.runtimeFolder.empty();
  const std::wstring runtimeDll = fixed ? runtimeDllIn(settings.runtimeFolder) : installedRuntimeDll();
  if (!runtimeDll.empty()) {
    UniqueModule runtime(loadByFullPath(runtimeDll));
    if (auto create = exported<CreateWebViewEnvironmentWithOptionsInternalFn>(
            runtime.get(), "CreateWebViewEnvironmentWithOptionsInternal")) {
      static_cast<void>(runtime.release());  // kept for the life of the process
      return create(true, fixed ? kFixedVersionRuntime : kInstalledRuntime,
                    settings.userDataFolder.empty() ? nullptr : settings.userDataFolder.c_str(), options,
                    handler);
    }
  }
  return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

HRESULT createEnvironment(PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  return createEnvironmentFrom(L"", userDataFolder, options, handler);
}

}  // namespace korvan::webview2
