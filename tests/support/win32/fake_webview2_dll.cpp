// Stands in for both WebView2 entry points the loader looks for: copied into
// a test folder as WebView2Loader.dll or as the installed runtime's
// EmbeddedBrowserWebView.dll. It records how it was called and completes as
// the test scripted.
#include "tests/support/win32/fake_webview2_dll.h"

#include <cwchar>

using namespace korvan::webview2;

namespace {

// The one record both exports overwrite; fakeWebView2LastCall hands out its address, so each call
// replaces everything the previous call left.
FakeWebView2Call lastCall;
// Set by fakeWebView2Script: callResult is what each entry returns, and completion is what the
// handler receives. By default the call succeeds and the completion fails.
HRESULT callResult = S_OK;
HRESULT completion = E_FAIL;

// Copies at most 259 characters and always terminates, so a longer path is cut short rather than
// overrunning the field; null is recorded as "(none)".
void copy(wchar_t (&to)[260], PCWSTR from) {
  std::wcsncpy(to, from ? from : L"(none)", 259);
  to[259] = L'\0';
}

// The common path of both entries: it records which entry ran, then completes synchronously,
// handing the handler a null environment.
HRESULT record(int entry, PCWSTR userData, IUnknown* options,
               ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  lastCall.entry = entry;
  copy(lastCall.userData, userData);
  ICoreWebView2EnvironmentOptions* o = nullptr;
  LPWSTR arguments = nullptr;
  // Options that are absent or lack ICoreWebView2EnvironmentOptions leave arguments null, which is
  // recorded as "(none)".
  if (options &&
      SUCCEEDED(options->QueryInterface(ICoreWebView2EnvironmentOptions::kIid, reinterpret_cast<void**>(&o)))) {
    o->get_AdditionalBrowserArguments(&arguments);
    o->Release();
  }
  copy(lastCall.arguments, arguments);
  CoTaskMemFree(arguments);
  // The handler runs inside the call, before it returns; a failing callResult returns with no
  // completion at all.
  if (SUCCEEDED(callResult) && handler) handler->Invoke(completion, nullptr);
  return callResult;
}

}  // namespace

extern "C" {

// Only whether a browser folder was passed is kept, not the folder itself.
__declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder, ICoreWebView2EnvironmentOptions* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  lastCall.browserFolderGiven = browserExecutableFolder != nullptr;
  return record(1, userDataFolder, options, handler);
}

__declspec(dllexport) HRESULT STDMETHODCALLTYPE CreateWebViewEnvironmentWithOptionsInternal(
    bool flag, int runtimeType, PCWSTR userDataFolder, IUnknown* options,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
  lastCall.flag = flag;
  lastCall.runtimeType = runtimeType;
  return record(2, userDataFolder, options, handler);
}

__declspec(dllexport) const FakeWebView2Call* fakeWebView2LastCall() { return &lastCall; }

// Holds for every later call until scripted again.
__declspec(dllexport) void fakeWebView2Script(HRESULT result, HRESULT completionStatus) {
  callResult = result;
  completion = completionStatus;
}

}  // extern "C"
