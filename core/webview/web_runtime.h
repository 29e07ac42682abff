// The seams under the page host: the web runtime (WebView2 on Windows, a
// scripted substitute in tests and harnesses) and the few shell facilities
// the host needs. The host's decisions live in webview_host.cpp and call only
// these, so they run and are tested without a browser.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace korvan {

// HWND on Windows; opaque elsewhere. Core includes nothing from the program.
using NativeWindow = void*;

struct WebRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const WebRect&) const = default;
};

// Byte order of the runtime's colour: alpha first.
struct WebColor {
  uint8_t a = 0, r = 0, g = 0, b = 0;
  bool operator==(const WebColor&) const = default;
};

enum class WebSetting { DevTools, DefaultContextMenus, ZoomControl, PinchZoom };

enum class HostResourceAccess { Deny = 0, Allow = 1, DenyCors = 2 };

// How a navigation ended. A navigation cancelled while starting still
// completes, without success and marked cancelled.
struct NavigationResult {
  bool success = false;
  bool cancelled = false;
};

// Which of the runtime's processes went away or stopped answering.
enum class ProcessFailure { BrowserExited, RenderExited, RenderUnresponsive, Other };

// One web view inside one parent window. Completions and events arrive on the
// calling (UI) thread, normally later through its message loop; a completion
// may also run before the call that started it returns.
class WebRuntime {
 public:
  virtual ~WebRuntime() = default;

  // Starts creating the environment. False when the runtime cannot even be
  // asked (absent, loader refused); then `done` is never called. Otherwise
  // `done(ok)` follows, ok meaning a status of success and an environment.
  virtual bool createEnvironment(const std::wstring& userDataFolder,
                                 const std::wstring& browserArguments,
                                 std::function<void(bool ok)> done) = 0;
  // Needs the environment. False when the call itself failed; then `done` is
  // never called. `done(ok)`: ok when a controller and its web view exist.
  virtual bool createController(NativeWindow parent, std::function<void(bool ok)> done) = 0;

  // Controller operations; need the controller.
  virtual void setVisible(bool visible) = 0;
  // False when the runtime has no such property (older runtimes).
  virtual bool setDefaultBackgroundColor(WebColor color) = 0;
  virtual void setBounds(WebRect bounds) = 0;
  // Optional facilities (the defaults do nothing). Gives the keyboard to the
  // page without a click.
  virtual void moveFocus() {}
  // Lets pop-ups and the input-method window follow a moved parent.
  virtual void notifyParentWindowPositionChanged() {}
  // False when the runtime has no such property.
  virtual bool setAllowExternalDrop(bool) { return false; }
  // False when the setting (or the settings object) is unavailable.
  virtual bool setSetting(WebSetting setting, bool enabled) = 0;

  // Event subscriptions; each handler stays for the life of the view.
  // `source` is the address of the document that posted the message; `json`
  // the posted value as JSON text (empty when the runtime gave none).
  virtual void addWebMessageReceived(
      std::function<void(const std::wstring& source, const std::wstring& json)> handler) = 0;
  // Top-level navigations about to start; the handler returns true to cancel.
  virtual void addNavigationStarting(std::function<bool(const std::wstring& uri)> handler) = 0;
  virtual void addNavigationCompleted(std::function<void(NavigationResult)> handler) = 0;
  // A process of the runtime failed; without this event nothing is reported.
  virtual void addProcessFailed(std::function<void(ProcessFailure)>) {}

  // False when the runtime offers no mapping or refuses this one.
  virtual bool setVirtualHostNameToFolderMapping(const std::wstring& hostName,
                                                 const std::wstring& folder,
                                                 HostResourceAccess access) = 0;
  // False when the runtime refused to start the navigation.
  virtual bool navigate(const std::wstring& uri) = 0;
  virtual void postWebMessageAsJson(const std::wstring& json) = 0;
};

// The shell facilities beside the runtime.
class WebHostPlatform {
 public:
  virtual ~WebHostPlatform() = default;
  // The user's local application data folder; empty when unavailable.
  virtual std::wstring localAppDataFolder() = 0;
  // Hands a web address to the user's default browser; result not examined.
  virtual void openInDefaultBrowser(const std::wstring& uri) = 0;
  virtual WebRect clientRect(NativeWindow window) = 0;
  // Calls `fire` once, on the UI thread, after `milliseconds`; pending timers
  // end with the platform object.
  virtual void startTimer(unsigned milliseconds, std::function<void()> fire) = 0;
};

// WebView2 on Windows. Elsewhere a runtime that is never available, so the
// program takes its fallback path.
std::unique_ptr<WebRuntime> systemWebRuntime();
// Known folders, the shell and window geometry of this platform. On Linux:
// the XDG data folder, a browser open that does nothing, an empty rectangle.
std::unique_ptr<WebHostPlatform> systemWebHostPlatform();

}  // namespace korvan
