// The web runtime seam implemented with WebView2.
#pragma once

#include <functional>
#include <memory>

#include "core/webview/web_runtime.h"
#include "core/webview/webview2/webview2_abi.h"

namespace korvan::webview2 {

// How the environment is created: the loader in the program, a scripted
// environment in tests. Same contract as createEnvironment in loader.h.
using EnvironmentFactory = std::function<HRESULT(
    PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler)>;

std::unique_ptr<WebRuntime> makeWebView2Runtime();
std::unique_ptr<WebRuntime> makeWebView2Runtime(EnvironmentFactory factory);

}  // namespace korvan::webview2
