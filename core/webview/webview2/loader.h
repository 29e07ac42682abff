// Creating a WebView2 environment without the SDK's loader library: a
// single-file installer cannot ship it, so we find the runtime ourselves.
// The installed Evergreen runtime's own DLL, found through the registry, or
// the fixed-version runtime an administrator names; else nothing. No WebView2Loader.dll is taken from beside the executable: we ship
// none, and an installer runs from Downloads, where anyone can drop one.
// Elevated, no user-writable setting chooses the runtime (launch_rule.h).
// Every DLL is loaded by full path, never through the search order.
#pragma once

#include <functional>
#include <string>

#include "core/webview/webview2/launch_rule.h"
#include "core/webview/webview2/webview2_abi.h"

namespace korvan::webview2 {

// Starts creating the environment. The status of the creation call; when no
// runtime is found, a failure and the handler is never called. A loaded DLL
// stays loaded: the runtime's objects may outlive ours.
HRESULT createEnvironment(PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
                          ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// The same, first trying a WebView2Loader.dll in `loaderFolder` (a folder
// the caller trusts; empty for none).
HRESULT createEnvironmentFrom(const std::wstring& loaderFolder, PCWSTR userDataFolder,
                              ICoreWebView2EnvironmentOptions* options,
                              ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler);

// This process's environment.
std::wstring environmentVariable(const wchar_t* name);

// Full path of the installed runtime's EmbeddedBrowserWebView.dll that this
// process would start (per machine first, then per user unless elevated);
// empty when no usable runtime is installed.
std::wstring installedRuntimeDll();

// Whether this process runs elevated (an administrator's full token).
bool processIsElevated();

// What chooseLaunch decides on, read from this process and machine.
LaunchInputs systemLaunchInputs();

// A runtime version folder name ("a.b.c.d") no older than the oldest
// runtime we accept.
bool isUsableRuntimeVersion(const std::wstring& version);

}  // namespace korvan::webview2
