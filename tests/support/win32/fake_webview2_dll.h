// What the fake WebView2 DLL records, read by the loader tests through its
// exports fakeWebView2LastCall and fakeWebView2Script.
#pragma once

#include "core/webview/webview2/webview2_abi.h"

struct FakeWebView2Call {
  int entry = 0;  // 1 the SDK loader's export, 2 the runtime's own
  bool browserFolderGiven = false;
  bool flag = false;
  int runtimeType = -1;
  wchar_t userData[260] = {};
  wchar_t arguments[260] = {};
};

using FakeWebView2LastCallFn = const FakeWebView2Call* (*)();
using FakeWebView2ScriptFn = void (*)(HRESULT callResult, HRESULT completion);

// Its file name beside the test program.
constexpr wchar_t kFakeWebView2Dll[] = L"korvan_fake_webview2.dll";
