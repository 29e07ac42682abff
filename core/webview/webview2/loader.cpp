/*
 * Finds and starts a WebView2 runtime without the SDK loader. systemLaunchInputs reads elevation,
 * the per-machine and per-user EdgeUpdate registrations and the test opt-in key. chooseLaunch
 * turns those, our settings and the process environment into a LaunchChoice. createEnvironmentFrom
 * then loads the chosen DLL by full path and calls its internal creation export, after first
 * trying a WebView2Loader.dll when the caller names a folder. A module whose export gets called is
 * released from its UniqueModule, so it stays loaded for the life of the process.
 */
#include "core/webview/webview2/loader.h"

#include <array>
#include <cstdint>
#include <cwchar>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/os/diag_log.h"
#include "core/os/file.h"
#include "core/os/unique_handle_win32.h"

namespace korvan::webview2 {

namespace {

// Registry subkey name of the Evergreen runtime under both EdgeUpdate's Clients and ClientState
// keys.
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
      // Checked after every digit, so value is at most 0xFFFFFFFF before the next multiply and the
      // uint64_t never wraps.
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
// Parsed at compile time; a malformed kOldestRuntimeVersion makes .value() fail constant
// evaluation, so the error shows up at build time rather than at run time.
constexpr Version kOldestVersion = parseVersion(kOldestRuntimeVersion).value();

// By full path only; its own dependencies come from its folder or System32,
// never from the current folder or PATH.
HMODULE loadByFullPath(const std::wstring& path) {
  // The existence check keeps a missing file from reaching LoadLibraryExW;
  // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR relies on the full path given here.
  if (!isExistingFile(path)) return nullptr;
  return LoadLibraryExW(path.c_str(), nullptr,
                        LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
}

template <class Fn>
Fn exported(HMODULE module, const char* name) {
  // A null module and a missing export both give a null function pointer, so callers test a single
  // result.
  if (!module) return nullptr;
  // Through void(*)(): the documented way to say the cast is intended.
  return reinterpret_cast<Fn>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

// EdgeUpdate writes its keys to the 32-bit view.
std::wstring readRegistryString(HKEY root, const std::wstring& subkey, const wchar_t* name,
                                REGSAM view = KEY_WOW64_32KEY) {
  // view defaults to the 32-bit view; the opt-in read passes KEY_WOW64_64KEY instead. Every
  // failure returns empty, which callers treat as absent.
  UniqueKey key;
  if (RegOpenKeyExW(root, subkey.c_str(), 0, KEY_READ | view, key.put()) != ERROR_SUCCESS)
    return {};
  DWORD bytes = 0;
  // This first call only sizes the value; bytes includes the terminator.
  if (RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &bytes) != ERROR_SUCCESS)
    return {};
  // Whole characters plus one, so an odd byte count is rounded up rather than cut.
  std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, value.data(), &bytes) != ERROR_SUCCESS)
    return {};
  // Trims at the first terminator, dropping the spare character and anything after an embedded
  // null.
  value.resize(std::wcslen(value.c_str()));
  return value;
}

// The runtime types of the creation export.
constexpr int kInstalledRuntime = 0;
constexpr int kFixedVersionRuntime = 1;

}  // namespace

std::wstring environmentVariable(const wchar_t* name) {
  // Starts at 256 characters. A 300-character value returns 301 (terminator included), the buffer
  // grows to 301, and the second call returns 300.
  std::wstring value(256, L'\0');
  for (int tries = 0; tries < 3; ++tries) {
    const DWORD n = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    // Unset and empty both read as empty, which is what VariableLookup promises.
    if (n == 0) return {};
    if (n < value.size()) {
      value.resize(n);
      return value;
    }
    value.assign(n, L'\0');  // n counts the terminator when the buffer was short
  }
  // Three tries cover a value that changes size between calls; past that it reads as unset.
  return {};
}

bool isUsableRuntimeVersion(const std::wstring& version) {
  const std::optional<Version> parts = parseVersion(version);
  return parts && *parts >= kOldestVersion;
}

namespace {

// The runtime DLL that one registration (per machine or per user) names.
std::wstring registeredRuntimeDll(HKEY root) {
  // The documented presence check first: EdgeUpdate leaves ClientState
  // behind after an uninstall.
  const std::wstring pv =
      readRegistryString(root, std::wstring(L"Software\\Microsoft\\EdgeUpdate\\Clients\\") + kStableRuntime, L"pv");
  if (pv.empty() || pv == L"0.0.0.0") return {};
  std::wstring folder = readRegistryString(
      root, std::wstring(L"Software\\Microsoft\\EdgeUpdate\\ClientState\\") + kStableRuntime, L"EBWebView");
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  const size_t slash = folder.find_last_of(L"\\/");
  if (slash == std::wstring::npos || !isUsableRuntimeVersion(folder.substr(slash + 1))) return {};
  std::wstring dll = runtimeDllIn(folder);
  // Only a DLL present on disk counts; otherwise this registration contributes nothing.
  return isExistingFile(dll) ? dll : std::wstring();
}

void logLaunch(const LaunchChoice& choice, bool elevated) {
  // Mentions elevation so the log shows why a per-user runtime was not considered.
  if (choice.runtimeDll.empty()) {
    diagLog({"webview2: no runtime found", elevated ? " (elevated: only per machine)" : ""});
    return;
  }
  // The runtime's version is the name of the folder above EBWebView.
  diagLog({choice.fixedVersion ? "webview2: fixed-version runtime " : "webview2: installed runtime ",
           choice.runtimeDll, elevated ? ", elevated" : ""});
}

}  // namespace

bool processIsElevated() {
  HANDLE token = nullptr;
  // Any failure reads as not elevated.
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  const bool read = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
  // Closed before the result is used, so the token handle is released on both the success and the
  // failure path.
  CloseHandle(token);
  return read && elevation.TokenIsElevated != 0;
}

LaunchInputs systemLaunchInputs() {
  LaunchInputs inputs;
  inputs.elevated = processIsElevated();
  inputs.machineRuntimeDll = registeredRuntimeDll(HKEY_LOCAL_MACHINE);
  // Not even read when elevated, so a per-user registration cannot influence the choice.
  if (!inputs.elevated) inputs.userRuntimeDll = registeredRuntimeDll(HKEY_CURRENT_USER);
  const auto optIn = [](const wchar_t* name) {
    // HKLM only, through the 64-bit view, unlike the EdgeUpdate keys.
    return readRegistryString(HKEY_LOCAL_MACHINE, kTestOptInKey, name, KEY_WOW64_64KEY);
  };
  inputs.testOptIn.userDataFolder = optIn(L"UserDataFolder");
  inputs.testOptIn.arguments = optIn(L"AdditionalBrowserArguments");
  return inputs;
}

// The base settings are empty, so when not elevated, a fixed-version folder from the environment
// still decides the result.
std::wstring installedRuntimeDll() { return chooseLaunch({}, systemLaunchInputs(), environmentVariable).runtimeDll; }

HRESULT createEnvironmentFrom(const std::wstring& loaderFolder, PCWSTR userDataFolder,
                              ICoreWebView2EnvironmentOptions* options,
                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // Loader folder first; if the DLL or its export is missing, UniqueModule frees it at the end of
  // this block and the runtime path follows.
  if (!loaderFolder.empty()) {
    UniqueModule loader(loadByFullPath(loaderFolder + L"\\WebView2Loader.dll"));
    if (auto create = exported<CreateCoreWebView2EnvironmentWithOptionsFn>(
            loader.get(), "CreateCoreWebView2EnvironmentWithOptions")) {
      static_cast<void>(loader.release());  // kept for the life of the process
      // A null browser folder lets the loader apply its own rules, including the WEBVIEW2_*
      // variables.
      return create(nullptr, userDataFolder, options, handler);
    }
  }
  // The vendor's loader reads the overrides itself; the runtime's DLL does not.
  LaunchSettings ours{L"", userDataFolder ? userDataFolder : L"", L""};
  // Starts from the arguments already in options, so additions from the environment and the opt-in
  // are appended to them instead of replacing them.
  if (options) {
    CoTaskMemString arguments;
    if (SUCCEEDED(options->get_AdditionalBrowserArguments(arguments.put())) && arguments)
      ours.arguments = arguments.get();
  }
  const LaunchInputs inputs = systemLaunchInputs();
  const LaunchChoice choice = chooseLaunch(ours, inputs, environmentVariable);
  logLaunch(choice, inputs.elevated);
  const LaunchSettings& settings = choice.settings;
  // The runtime DLL takes arguments only through options, so merged arguments are written back;
  // without options they go nowhere.
  if (options && settings.arguments != ours.arguments)
    options->put_AdditionalBrowserArguments(settings.arguments.c_str());
  if (!choice.runtimeDll.empty()) {
    UniqueModule runtime(loadByFullPath(choice.runtimeDll));
    // Logged before the export lookup, which also copes with a null module.
    if (!runtime) diagLog({"webview2: runtime DLL not loaded, GetLastError ", int64_t{GetLastError()}});
    if (auto create = exported<CreateWebViewEnvironmentWithOptionsInternalFn>(
            runtime.get(), "CreateWebViewEnvironmentWithOptionsInternal")) {
      static_cast<void>(runtime.release());  // kept for the life of the process
      // Type 1 for a fixed-version folder and 0 for the installed runtime; an empty user data
      // folder is passed as null.
      return create(true, choice.fixedVersion ? kFixedVersionRuntime : kInstalledRuntime,
                    settings.userDataFolder.empty() ? nullptr : settings.userDataFolder.c_str(), options,
                    handler);
    }
    // Only logged when the module loaded but lacks the export.
    if (runtime) diagLog({"webview2: runtime DLL without its export"});
  }
  // Reached when nothing could be started; the handler is not called in this case.
  return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
}

HRESULT createEnvironment(PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  // An empty loaderFolder means only the runtime path is tried.
  return createEnvironmentFrom(L"", userDataFolder, options, handler);
}

}  // namespace korvan::webview2
