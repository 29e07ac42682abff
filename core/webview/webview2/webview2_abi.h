// Our own declarations of the few WebView2 COM interfaces the page host uses.
// Each interface lists every vtable slot up to the highest one we call, in
// order: a missing entry shifts every later slot and crashes at run time.
// Slots we never call are declared as `unusedNN()` (NN = slot number, unique
// along each inheritance chain) so that nobody calls them by mistake.
// webview2_abi_test checks the slot of every method we call.
#pragma once

#include <windows.h>
#include <eventtoken.h>
#include <objidl.h>

#include <cstdint>

namespace korvan::webview2 {

// The oldest runtime with every call declared here: the version the options
// ask for and the oldest the loader accepts as installed.
inline constexpr wchar_t kOldestRuntimeVersion[] = L"86.0.616.0";

// Four bytes by value, alpha first.
struct COREWEBVIEW2_COLOR {
  // Declaration order is the byte order the runtime reads when put_DefaultBackgroundColor receives
  // this by value; reordering would swap channels.
  BYTE A;
  BYTE R;
  BYTE G;
  BYTE B;
};

// The fixed int32_t base keeps each of these enums four bytes wide, matching the runtime's
// parameters and out values.
enum COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND : int32_t {
  // These numbers are the runtime's own and must not be renumbered.
  COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY = 0,
  COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_ALLOW = 1,
  COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND_DENY_CORS = 2,
};

// Passed by value to MoveFocus at Controller slot 12.
enum COREWEBVIEW2_MOVE_FOCUS_REASON : int32_t {
  COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
  COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
  COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
};

// Only the values we test for; others exist.
enum COREWEBVIEW2_WEB_ERROR_STATUS : int32_t {
  // Any other number from get_WebErrorStatus matches neither constant.
  COREWEBVIEW2_WEB_ERROR_STATUS_CONNECTION_ABORTED = 9,
  COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED = 14,
};

// Higher values are the runtime's other helper processes.
enum COREWEBVIEW2_PROCESS_FAILED_KIND : int32_t {
  // Read through get_ProcessFailedKind; 0 to 2 cover the browser and render processes.
  COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
};

// Forward declarations let the handler interfaces below take pointers to interfaces that are
// defined later in this file.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;

// Handlers (implemented by us): one method, Invoke, at slot 3.

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // Handler::QueryInterface and query<I> compare against kIid; a wrong value makes them report
  // E_NOINTERFACE or an empty pointer rather than hand out the wrong vtable.
  static constexpr GUID kIid = {0x4e8a3389, 0xc9d8, 0x4bd2, {0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d}};
  // Slot 3, right after IUnknown's three. Each handler's Invoke parameters fix the Args of its
  // Handler alias in com_objects.h.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Environment* result) = 0;
};

struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  static constexpr GUID kIid = {0x6c4819f3, 0xc9b7, 0x4260, {0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c}};
  // errorCode and the controller are forwarded unchanged to ControllerCompletedHandler's function.
  virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, ICoreWebView2Controller* result) = 0;
};

struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  static constexpr GUID kIid = {0x57213f19, 0x00e6, 0x49fa, {0x8e, 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2}};
  // Handler passes sender and args straight to its function; they are in-parameters for the length
  // of the call.
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};

struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  static constexpr GUID kIid = {0x9adbe429, 0xf36d, 0x432b, {0x9d, 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationStartingEventArgs* args) = 0;
};

struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
  static constexpr GUID kIid = {0xd33a35bf, 0x1c49, 0x4f98, {0x93, 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                           ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};

struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  static constexpr GUID kIid = {0x79e0aea4, 0x990b, 0x42d9, {0xaa, 0x1d, 0x0f, 0xcc, 0x2e, 0x5b, 0xc7, 0xf1}};
  virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

// Environment options (implemented by us; every method, slots 3-10).
struct ICoreWebView2EnvironmentOptions : IUnknown {
  // The runtime calls these methods on our EnvironmentOptions object, so unlike the other
  // interfaces, no entry here may be left as unusedNN.
  static constexpr GUID kIid = {0x2fde08a8, 0x1e9a, 0x4766, {0x8c, 0x05, 0x95, 0xa9, 0xce, 0xb9, 0xd1, 0xc5}};
  // Slot 3; the getters hand out strings the caller frees with CoTaskMemFree, as coTaskCopy
  // produces.
  virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
  // Slot 4; loader.cpp writes merged arguments here before handing the options to the runtime.
  virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
  // Slot 7; EnvironmentOptions starts it at kOldestRuntimeVersion.
  virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
  // Slot 10, the last; EnvironmentOptions holds FALSE unless it is set.
  virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};

// Environment: slot 3 only.
struct ICoreWebView2Environment : IUnknown {
  static constexpr GUID kIid = {0xb96d755e, 0x0319, 0x4e92, {0xa2, 0x96, 0x23, 0x43, 0x6f, 0x46, 0xa1, 0xfc}};
  // Slot 3; the controller arrives later through the handler's Invoke.
  virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
};

// Controller: slots 3-25; Controller2: 26-27; Controller3: 28-35;
// Controller4: 36-37.
struct ICoreWebView2Controller : IUnknown {
  static constexpr GUID kIid = {0x4d00c0d1, 0x9434, 0x4eb6, {0x80, 0x78, 0x86, 0x97, 0xa5, 0x60, 0x33, 0x4f}};
  virtual HRESULT STDMETHODCALLTYPE unused03() = 0;  // get_IsVisible
  // Slot 4.
  virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused05() = 0;  // get_Bounds
  // Slot 6; RECT goes by value, not by pointer.
  virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused07() = 0;  // get_ZoomFactor
  virtual HRESULT STDMETHODCALLTYPE unused08() = 0;  // put_ZoomFactor
  virtual HRESULT STDMETHODCALLTYPE unused09() = 0;  // add_ZoomFactorChanged
  virtual HRESULT STDMETHODCALLTYPE unused10() = 0;  // remove_ZoomFactorChanged
  virtual HRESULT STDMETHODCALLTYPE unused11() = 0;  // SetBoundsAndZoomFactor
  // Slot 12.
  virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused13() = 0;  // add_MoveFocusRequested
  virtual HRESULT STDMETHODCALLTYPE unused14() = 0;  // remove_MoveFocusRequested
  virtual HRESULT STDMETHODCALLTYPE unused15() = 0;  // add_GotFocus
  virtual HRESULT STDMETHODCALLTYPE unused16() = 0;  // remove_GotFocus
  virtual HRESULT STDMETHODCALLTYPE unused17() = 0;  // add_LostFocus
  virtual HRESULT STDMETHODCALLTYPE unused18() = 0;  // remove_LostFocus
  virtual HRESULT STDMETHODCALLTYPE unused19() = 0;  // add_AcceleratorKeyPressed
  virtual HRESULT STDMETHODCALLTYPE unused20() = 0;  // remove_AcceleratorKeyPressed
  virtual HRESULT STDMETHODCALLTYPE unused21() = 0;  // get_ParentWindow
  virtual HRESULT STDMETHODCALLTYPE unused22() = 0;  // put_ParentWindow
  // Slot 23.
  virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
  virtual HRESULT STDMETHODCALLTYPE unused24() = 0;  // Close
  // Slot 25, the last Controller entry; Controller2 continues at 26.
  virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};

// Reached from a controller through query, which returns empty when the runtime lacks it.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  static constexpr GUID kIid = {0xc979903e, 0xd4ca, 0x4228, {0x92, 0xeb, 0x47, 0xee, 0x3f, 0xa9, 0x6e, 0xab}};
  virtual HRESULT STDMETHODCALLTYPE unused26() = 0;  // get_DefaultBackgroundColor
  // Slot 27; the colour goes by value.
  virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) = 0;
};

// Nothing here is called, but its eight entries place Controller4's slots at 36 and 37.
struct ICoreWebView2Controller3 : ICoreWebView2Controller2 {
  static constexpr GUID kIid = {0xf9614724, 0x5d2b, 0x41dc, {0xae, 0xf7, 0x73, 0xd6, 0x2b, 0x51, 0x54, 0x3b}};
  virtual HRESULT STDMETHODCALLTYPE unused28() = 0;  // get_RasterizationScale
  virtual HRESULT STDMETHODCALLTYPE unused29() = 0;  // put_RasterizationScale
  virtual HRESULT STDMETHODCALLTYPE unused30() = 0;  // get_ShouldDetectMonitorScaleChanges
  virtual HRESULT STDMETHODCALLTYPE unused31() = 0;  // put_ShouldDetectMonitorScaleChanges
  virtual HRESULT STDMETHODCALLTYPE unused32() = 0;  // add_RasterizationScaleChanged
  virtual HRESULT STDMETHODCALLTYPE unused33() = 0;  // remove_RasterizationScaleChanged
  virtual HRESULT STDMETHODCALLTYPE unused34() = 0;  // get_BoundsMode
  virtual HRESULT STDMETHODCALLTYPE unused35() = 0;  // put_BoundsMode
};

// Runtimes from about version 102.
struct ICoreWebView2Controller4 : ICoreWebView2Controller3 {
  static constexpr GUID kIid = {0x97d418d5, 0xa426, 0x4e49, {0xa1, 0x51, 0xe1, 0xa1, 0x0f, 0x32, 0x7d, 0x9e}};
  virtual HRESULT STDMETHODCALLTYPE unused36() = 0;  // get_AllowExternalDrop
  // Slot 37; on a runtime without Controller4, query returns empty and this is never reached.
  virtual HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) = 0;
};

// Web view: slots 3-60; _2: 61-67; _3: 68-72 (up to 71 declared).
struct ICoreWebView2 : IUnknown {
  static constexpr GUID kIid = {0x76eceacb, 0x0462, 0x4d94, {0xac, 0x83, 0x42, 0x3a, 0x67, 0x93, 0x77, 0x5e}};
  // Slot 3.
  virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused04() = 0;  // get_Source
  // Slot 5.
  virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused06() = 0;  // NavigateToString
  // Slot 7; it fills the token that the matching remove method takes.
  virtual HRESULT STDMETHODCALLTYPE add_NavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused08() = 0;  // remove_NavigationStarting
  virtual HRESULT STDMETHODCALLTYPE unused09() = 0;  // add_ContentLoading
  virtual HRESULT STDMETHODCALLTYPE unused10() = 0;  // remove_ContentLoading
  virtual HRESULT STDMETHODCALLTYPE unused11() = 0;  // add_SourceChanged
  virtual HRESULT STDMETHODCALLTYPE unused12() = 0;  // remove_SourceChanged
  virtual HRESULT STDMETHODCALLTYPE unused13() = 0;  // add_HistoryChanged
  virtual HRESULT STDMETHODCALLTYPE unused14() = 0;  // remove_HistoryChanged
  // Slot 15.
  virtual HRESULT STDMETHODCALLTYPE add_NavigationCompleted(
      ICoreWebView2NavigationCompletedEventHandler* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused16() = 0;  // remove_NavigationCompleted
  virtual HRESULT STDMETHODCALLTYPE unused17() = 0;  // add_FrameNavigationStarting
  virtual HRESULT STDMETHODCALLTYPE unused18() = 0;  // remove_FrameNavigationStarting
  virtual HRESULT STDMETHODCALLTYPE unused19() = 0;  // add_FrameNavigationCompleted
  virtual HRESULT STDMETHODCALLTYPE unused20() = 0;  // remove_FrameNavigationCompleted
  virtual HRESULT STDMETHODCALLTYPE unused21() = 0;  // add_ScriptDialogOpening
  virtual HRESULT STDMETHODCALLTYPE unused22() = 0;  // remove_ScriptDialogOpening
  virtual HRESULT STDMETHODCALLTYPE unused23() = 0;  // add_PermissionRequested
  virtual HRESULT STDMETHODCALLTYPE unused24() = 0;  // remove_PermissionRequested
  // Slot 25.
  virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* handler,
                                                      EventRegistrationToken* token) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused26() = 0;  // remove_ProcessFailed
  virtual HRESULT STDMETHODCALLTYPE unused27() = 0;  // AddScriptToExecuteOnDocumentCreated
  virtual HRESULT STDMETHODCALLTYPE unused28() = 0;  // RemoveScriptToExecuteOnDocumentCreated
  virtual HRESULT STDMETHODCALLTYPE unused29() = 0;  // ExecuteScript
  virtual HRESULT STDMETHODCALLTYPE unused30() = 0;  // CapturePreview
  virtual HRESULT STDMETHODCALLTYPE unused31() = 0;  // Reload
  // Slot 32.
  virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused33() = 0;  // PostWebMessageAsString
  // Slot 34.
  virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
      ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
  // Slots 35 to 60 are never called, but they keep ICoreWebView2_2's first entry at 61.
  virtual HRESULT STDMETHODCALLTYPE unused35() = 0;  // remove_WebMessageReceived
  virtual HRESULT STDMETHODCALLTYPE unused36() = 0;  // CallDevToolsProtocolMethod
  virtual HRESULT STDMETHODCALLTYPE unused37() = 0;  // get_BrowserProcessId
  virtual HRESULT STDMETHODCALLTYPE unused38() = 0;  // get_CanGoBack
  virtual HRESULT STDMETHODCALLTYPE unused39() = 0;  // get_CanGoForward
  virtual HRESULT STDMETHODCALLTYPE unused40() = 0;  // GoBack
  virtual HRESULT STDMETHODCALLTYPE unused41() = 0;  // GoForward
  virtual HRESULT STDMETHODCALLTYPE unused42() = 0;  // GetDevToolsProtocolEventReceiver
  virtual HRESULT STDMETHODCALLTYPE unused43() = 0;  // Stop
  virtual HRESULT STDMETHODCALLTYPE unused44() = 0;  // add_NewWindowRequested
  virtual HRESULT STDMETHODCALLTYPE unused45() = 0;  // remove_NewWindowRequested
  virtual HRESULT STDMETHODCALLTYPE unused46() = 0;  // add_DocumentTitleChanged
  virtual HRESULT STDMETHODCALLTYPE unused47() = 0;  // remove_DocumentTitleChanged
  virtual HRESULT STDMETHODCALLTYPE unused48() = 0;  // get_DocumentTitle
  virtual HRESULT STDMETHODCALLTYPE unused49() = 0;  // AddHostObjectToScript
  virtual HRESULT STDMETHODCALLTYPE unused50() = 0;  // RemoveHostObjectFromScript
  virtual HRESULT STDMETHODCALLTYPE unused51() = 0;  // OpenDevToolsWindow
  virtual HRESULT STDMETHODCALLTYPE unused52() = 0;  // add_ContainsFullScreenElementChanged
  virtual HRESULT STDMETHODCALLTYPE unused53() = 0;  // remove_ContainsFullScreenElementChanged
  virtual HRESULT STDMETHODCALLTYPE unused54() = 0;  // get_ContainsFullScreenElement
  virtual HRESULT STDMETHODCALLTYPE unused55() = 0;  // add_WebResourceRequested
  virtual HRESULT STDMETHODCALLTYPE unused56() = 0;  // remove_WebResourceRequested
  virtual HRESULT STDMETHODCALLTYPE unused57() = 0;  // AddWebResourceRequestedFilter
  virtual HRESULT STDMETHODCALLTYPE unused58() = 0;  // RemoveWebResourceRequestedFilter
  virtual HRESULT STDMETHODCALLTYPE unused59() = 0;  // add_WindowCloseRequested
  virtual HRESULT STDMETHODCALLTYPE unused60() = 0;  // remove_WindowCloseRequested
};

// Nothing here is called; its seven entries carry the count from 61 to 67 so that ICoreWebView2_3
// starts at 68.
struct ICoreWebView2_2 : ICoreWebView2 {
  static constexpr GUID kIid = {0x9e8f0cf8, 0xe670, 0x4b5e, {0xb2, 0xbc, 0x73, 0xe0, 0x61, 0xe3, 0x18, 0x4c}};
  virtual HRESULT STDMETHODCALLTYPE unused61() = 0;  // add_WebResourceResponseReceived
  virtual HRESULT STDMETHODCALLTYPE unused62() = 0;  // remove_WebResourceResponseReceived
  virtual HRESULT STDMETHODCALLTYPE unused63() = 0;  // NavigateWithWebResourceRequest
  virtual HRESULT STDMETHODCALLTYPE unused64() = 0;  // add_DOMContentLoaded
  virtual HRESULT STDMETHODCALLTYPE unused65() = 0;  // remove_DOMContentLoaded
  virtual HRESULT STDMETHODCALLTYPE unused66() = 0;  // get_CookieManager
  virtual HRESULT STDMETHODCALLTYPE unused67() = 0;  // get_Environment
};

struct ICoreWebView2_3 : ICoreWebView2_2 {
  static constexpr GUID kIid = {0xa0d6df20, 0x3b92, 0x416d, {0xaa, 0x0c, 0x43, 0x7a, 0x9c, 0x72, 0x78, 0x57}};
  // These three keep the folder mapping call below at slot 71.
  virtual HRESULT STDMETHODCALLTYPE unused68() = 0;  // TrySuspend
  virtual HRESULT STDMETHODCALLTYPE unused69() = 0;  // Resume
  virtual HRESULT STDMETHODCALLTYPE unused70() = 0;  // get_IsSuspended
  // The folder path must be shorter than MAX_PATH.
  virtual HRESULT STDMETHODCALLTYPE SetVirtualHostNameToFolderMapping(
      LPCWSTR hostName, LPCWSTR folderPath, COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND accessKind) = 0;
};

// Settings: slots 3-20; each later version adds its own after the previous.
struct ICoreWebView2Settings : IUnknown {
  // Reached through get_Settings; later Settings versions are reached by query on it.
  static constexpr GUID kIid = {0xe562e4f0, 0xd7fa, 0x43ac, {0x8d, 0x71, 0xc0, 0x51, 0x50, 0x49, 0x9f, 0x00}};
  virtual HRESULT STDMETHODCALLTYPE unused03() = 0;  // get_IsScriptEnabled
  virtual HRESULT STDMETHODCALLTYPE unused04() = 0;  // put_IsScriptEnabled
  virtual HRESULT STDMETHODCALLTYPE unused05() = 0;  // get_IsWebMessageEnabled
  virtual HRESULT STDMETHODCALLTYPE unused06() = 0;  // put_IsWebMessageEnabled
  virtual HRESULT STDMETHODCALLTYPE unused07() = 0;  // get_AreDefaultScriptDialogsEnabled
  virtual HRESULT STDMETHODCALLTYPE unused08() = 0;  // put_AreDefaultScriptDialogsEnabled
  virtual HRESULT STDMETHODCALLTYPE unused09() = 0;  // get_IsStatusBarEnabled
  virtual HRESULT STDMETHODCALLTYPE unused10() = 0;  // put_IsStatusBarEnabled
  virtual HRESULT STDMETHODCALLTYPE unused11() = 0;  // get_AreDevToolsEnabled
  // Slot 12.
  virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused13() = 0;  // get_AreDefaultContextMenusEnabled
  // Slot 14.
  virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused15() = 0;  // get_AreHostObjectsAllowed
  virtual HRESULT STDMETHODCALLTYPE unused16() = 0;  // put_AreHostObjectsAllowed
  virtual HRESULT STDMETHODCALLTYPE unused17() = 0;  // get_IsZoomControlEnabled
  // Slot 18.
  virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused19() = 0;  // get_IsBuiltInErrorPageEnabled
  virtual HRESULT STDMETHODCALLTYPE unused20() = 0;  // put_IsBuiltInErrorPageEnabled
};

// Settings2 to Settings4 declare nothing called; they only advance the count to 29 for Settings5.
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  static constexpr GUID kIid = {0xee9a0f68, 0xf46c, 0x4e32, {0xac, 0x23, 0xef, 0x8c, 0xac, 0x22, 0x4d, 0x2a}};
  virtual HRESULT STDMETHODCALLTYPE unused21() = 0;  // get_UserAgent
  virtual HRESULT STDMETHODCALLTYPE unused22() = 0;  // put_UserAgent
};

struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
  static constexpr GUID kIid = {0xfdb5ab74, 0xaf33, 0x4854, {0x84, 0xf0, 0x0a, 0x63, 0x1d, 0xeb, 0x5e, 0xba}};
  virtual HRESULT STDMETHODCALLTYPE unused23() = 0;  // get_AreBrowserAcceleratorKeysEnabled
  virtual HRESULT STDMETHODCALLTYPE unused24() = 0;  // put_AreBrowserAcceleratorKeysEnabled
};

struct ICoreWebView2Settings4 : ICoreWebView2Settings3 {
  static constexpr GUID kIid = {0xcb56846c, 0x4168, 0x4d53, {0xb0, 0x4f, 0x03, 0xb6, 0xd6, 0x79, 0x6f, 0xf2}};
  virtual HRESULT STDMETHODCALLTYPE unused25() = 0;  // get_IsPasswordAutosaveEnabled
  virtual HRESULT STDMETHODCALLTYPE unused26() = 0;  // put_IsPasswordAutosaveEnabled
  virtual HRESULT STDMETHODCALLTYPE unused27() = 0;  // get_IsGeneralAutofillEnabled
  virtual HRESULT STDMETHODCALLTYPE unused28() = 0;  // put_IsGeneralAutofillEnabled
};

struct ICoreWebView2Settings5 : ICoreWebView2Settings4 {
  static constexpr GUID kIid = {0x183e7052, 0x1d03, 0x43a0, {0xab, 0x99, 0x98, 0xe0, 0x43, 0xb6, 0x6b, 0x39}};
  virtual HRESULT STDMETHODCALLTYPE unused29() = 0;  // get_IsPinchZoomEnabled
  // Slot 30.
  virtual HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL enabled) = 0;
};

// Event arguments.

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  static constexpr GUID kIid = {0x0f99a40c, 0xe962, 0x4207, {0x9e, 0x92, 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49}};
  // Slot 3, then slot 4 for the JSON; both strings are read through CoTaskMemString and text(),
  // which maps a null one to empty.
  virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* webMessageAsJson) = 0;
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  static constexpr GUID kIid = {0x5b495469, 0xe119, 0x438a, {0x9b, 0x18, 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49}};
  // Slot 3.
  virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
  virtual HRESULT STDMETHODCALLTYPE unused04() = 0;  // get_IsUserInitiated
  virtual HRESULT STDMETHODCALLTYPE unused05() = 0;  // get_IsRedirected
  virtual HRESULT STDMETHODCALLTYPE unused06() = 0;  // get_RequestHeaders
  virtual HRESULT STDMETHODCALLTYPE unused07() = 0;  // get_Cancel
  // Slot 8; TRUE cancels the navigation being reported.
  virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
};

struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
  static constexpr GUID kIid = {0x30d68b7d, 0x20d9, 0x4752, {0xa9, 0xca, 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1}};
  // Slot 3, then slot 4 for the status compared against the two values above.
  virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* status) = 0;
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  static constexpr GUID kIid = {0x8155a9a4, 0x1474, 0x4a86, {0x8c, 0xae, 0x15, 0x1b, 0x0f, 0xa6, 0xb8, 0xca}};
  // Slot 3.
  virtual HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) = 0;
};

// The loaders' entry points.

// WebView2Loader.dll
using CreateCoreWebView2EnvironmentWithOptionsFn = HRESULT(STDMETHODCALLTYPE*)(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);

// EmbeddedBrowserWebView.dll of a runtime; flag true, runtime type 0 for
// the installed runtime, 1 for a fixed-version one.
using CreateWebViewEnvironmentWithOptionsInternalFn = HRESULT(STDMETHODCALLTYPE*)(
    bool flag, int runtimeType, PCWSTR userDataFolder, IUnknown* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);

}  // namespace korvan::webview2
