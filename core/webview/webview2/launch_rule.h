// Which runtime the page host starts, with which user data folder and
// arguments: a pure rule over what the process and the machine say, so it is
// tested as a table on every platform. loader.cpp gathers the inputs.
#pragma once

#include <functional>
#include <string>

namespace korvan::webview2 {

// What the runtime is started with, after the documented environment
// variables that administrators and automation set:
// WEBVIEW2_BROWSER_EXECUTABLE_FOLDER picks a fixed-version runtime (an
// absolute folder only: a relative one would be looked up beside the
// installer, which runs from Downloads, so it is ignored),
// WEBVIEW2_USER_DATA_FOLDER replaces the user data folder, and
// WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS is appended to our own arguments.
struct LaunchSettings {
  std::wstring runtimeFolder;  // empty: the installed runtime
  std::wstring userDataFolder;
  std::wstring arguments;
  bool operator==(const LaunchSettings&) const = default;
};
// A variable's value; empty when it is unset.
using VariableLookup = std::function<std::wstring(const wchar_t* name)>;
LaunchSettings withEnvironmentOverrides(LaunchSettings ours, const VariableLookup& variable);

// The per-machine key of the test opt-in (HKEY_LOCAL_MACHINE, 64-bit view),
// with the values UserDataFolder and AdditionalBrowserArguments: only an
// administrator can write it, so it is the one override an elevated process
// takes. The Windows job sets it to reach the page over the debug port.
inline constexpr wchar_t kTestOptInKey[] = L"Software\\Korvan\\Installer\\Testing";

struct LaunchInputs {
  bool elevated = false;
  // The installed runtime's DLL as each registration names it (empty: none usable).
  std::wstring machineRuntimeDll;
  std::wstring userRuntimeDll;
  // From kTestOptInKey; runtimeFolder is never taken from it.
  LaunchSettings testOptIn;
};

struct LaunchChoice {
  LaunchSettings settings;
  std::wstring runtimeDll;  // empty: no runtime to start
  bool fixedVersion = false;
  bool operator==(const LaunchChoice&) const = default;
};

// An elevated process takes no WEBVIEW2_* variable and no per-user runtime:
// anything the user can write must not choose a DLL, a folder or arguments
// for an administrator's process. The test opt-in applies either way.
LaunchChoice chooseLaunch(const LaunchSettings& ours, const LaunchInputs& inputs, const VariableLookup& variable);

// The runtime DLL inside a runtime folder, for this program's architecture.
std::wstring runtimeDllIn(const std::wstring& folder);

}  // namespace korvan::webview2
