/*
 * Implements a COM object holding WebView2 environment options. It counts references with
 * interlocked operations and deletes itself at zero. QueryInterface answers only for the options
 * interface and IUnknown. Each string property is stored as a std::wstring, and the getters hand
 * out fresh CoTaskMem copies of it.
 */
#include "core/webview/webview2/com_objects.h"

#include <cstring>

namespace korvan::webview2 {

HRESULT coTaskCopy(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  // Counts the terminating NUL, so the copy is a complete C string; the caller owns it and frees
  // it with CoTaskMemFree.
  const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
  *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
  if (!*out) return E_OUTOFMEMORY;
  std::memcpy(*out, text.c_str(), bytes);
  return S_OK;
}

namespace {
// A null string from the runtime stands for an empty one.
HRESULT putText(std::wstring& field, LPCWSTR value) {
  field = value ? value : L"";
  return S_OK;
}
}  // namespace

HRESULT STDMETHODCALLTYPE EnvironmentOptions::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  // Later options interfaces are not ours: the runtime keeps its defaults.
  if (IsEqualIID(iid, ICoreWebView2EnvironmentOptions::kIid) || IsEqualIID(iid, IID_IUnknown)) {
    *out = static_cast<ICoreWebView2EnvironmentOptions*>(this);
    // Each pointer handed out carries its own reference, which the caller releases.
    AddRef();
    return S_OK;
  }
  *out = nullptr;
  // COM requires the out pointer to be null when the interface is refused.
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE EnvironmentOptions::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&refs_));
}

ULONG STDMETHODCALLTYPE EnvironmentOptions::Release() {
  const LONG left = InterlockedDecrement(&refs_);
  // Returns the count taken from the decrement, not the member, because the object may already be
  // deleted.
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE EnvironmentOptions::get_AdditionalBrowserArguments(LPWSTR* value) {
  return coTaskCopy(arguments_, value);
}
HRESULT STDMETHODCALLTYPE EnvironmentOptions::put_AdditionalBrowserArguments(LPCWSTR value) {
  return putText(arguments_, value);
}
HRESULT STDMETHODCALLTYPE EnvironmentOptions::get_Language(LPWSTR* value) {
  return coTaskCopy(language_, value);
}
HRESULT STDMETHODCALLTYPE EnvironmentOptions::put_Language(LPCWSTR value) {
  return putText(language_, value);
}
HRESULT STDMETHODCALLTYPE EnvironmentOptions::get_TargetCompatibleBrowserVersion(LPWSTR* value) {
  return coTaskCopy(targetVersion_, value);
}
HRESULT STDMETHODCALLTYPE EnvironmentOptions::put_TargetCompatibleBrowserVersion(LPCWSTR value) {
  return putText(targetVersion_, value);
}
HRESULT STDMETHODCALLTYPE EnvironmentOptions::get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) {
  if (!allow) return E_POINTER;
  *allow = singleSignOn_;
  return S_OK;
}
HRESULT STDMETHODCALLTYPE EnvironmentOptions::put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) {
  singleSignOn_ = allow;
  return S_OK;
}

}  // namespace korvan::webview2
