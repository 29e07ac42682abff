// The COM objects we hand to the runtime (completion and event handlers, the
// environment options) and small helpers for the ones it hands back.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <functional>
#include <string>
#include <utility>

#include "core/os/com_ptr.h"
#include "core/os/unique_handle_win32.h"
#include "core/webview/webview2/webview2_abi.h"

namespace korvan::webview2 {

// Feature detection: the interface when the object offers it, else empty.
template <class I>
ComPtr<I> query(IUnknown* object) {
  ComPtr<I> result;
  if (object) object->QueryInterface(I::kIid, reinterpret_cast<void**>(result.put()));
  return result;
}

// A string the runtime handed us; a missing one reads as empty.
inline std::wstring text(const CoTaskMemString& value) {
  return value ? std::wstring(value.get()) : std::wstring();
}

// A copy the caller frees with CoTaskMemFree, as COM getters hand out.
HRESULT coTaskCopy(const std::wstring& text, LPWSTR* out);

// Every handler interface has one method, Invoke, which calls a function.
template <class Interface, class... Args>
class Handler final : public Interface {
 public:
  using Function = std::function<HRESULT(Args...)>;

  static ComPtr<Handler> create(Function function) {
    return ComPtr<Handler>::adopt(new Handler(std::move(function)));
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, Interface::kIid) || IsEqualIID(iid, IID_IUnknown)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&refs_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    return function_ ? function_(args...) : S_OK;
  }

 private:
  explicit Handler(Function function) : function_(std::move(function)) {}
  ~Handler() = default;

  LONG refs_ = 1;
  Function function_;
};

using EnvironmentCompletedHandler =
    Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT, ICoreWebView2Environment*>;
using ControllerCompletedHandler =
    Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT, ICoreWebView2Controller*>;
using WebMessageReceivedHandler = Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                          ICoreWebView2WebMessageReceivedEventArgs*>;
using NavigationStartingHandler = Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                          ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompletedHandler = Handler<ICoreWebView2NavigationCompletedEventHandler, ICoreWebView2*,
                                           ICoreWebView2NavigationCompletedEventArgs*>;
using ProcessFailedHandler =
    Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;

// The options the environment is created with. Only the browser arguments
// are ever set; the rest keep the defaults the runtime expects.
class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions {
 public:
  static ComPtr<EnvironmentOptions> create() {
    return ComPtr<EnvironmentOptions>::adopt(new EnvironmentOptions());
  }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override;
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override;
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override;
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override;

 private:
  EnvironmentOptions() = default;
  ~EnvironmentOptions() = default;

  LONG refs_ = 1;
  std::wstring arguments_;
  std::wstring language_;
  std::wstring targetVersion_ = kOldestRuntimeVersion;
  BOOL singleSignOn_ = FALSE;
};

}  // namespace korvan::webview2
