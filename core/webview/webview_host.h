// Owner of the main window's web view: brings the runtime up, writes the page
// to a folder of its own, serves it under a fixed virtual host, keeps the view
// on that page and carries messages both ways. It reports three outcomes and
// decides nothing else.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/webview/web_runtime.h"

namespace korvan {

// HMODULE on Windows. The workbench has no executable resources: there a
// module is the page file's path, a null-terminated wchar_t string.
using NativeModule = void*;

// The page compiled into the executable (RCDATA KORVAN_PAGE_RESOURCE of `module`, packed as
// core/webview/packed_page.h says); empty when it is missing, cannot be loaded, locked or
// unpacked, or is empty.
std::string loadPageResource(NativeModule module);

class WebViewHost {
 public:
  using ReadyCallback = std::function<void()>;
  using TextCallback = std::function<void(const std::wstring&)>;

  // The virtual host that serves the page folder, and the page's address.
  static const wchar_t kHostName[];
  static const wchar_t kPageAddress[];

  // The three texts handed to onFailed.
  static const wchar_t kStartFailed[];
  static const wchar_t kPrepareFailed[];
  static const wchar_t kLoadFailed[];

  // This platform's runtime and shell.
  explicit WebViewHost(NativeWindow parentWindow);
  WebViewHost(NativeWindow parentWindow, std::unique_ptr<WebRuntime> runtime,
              std::unique_ptr<WebHostPlatform> platform);
  ~WebViewHost();
  WebViewHost(const WebViewHost&) = delete;
  WebViewHost& operator=(const WebViewHost&) = delete;

  // How long the page may take to load before the program falls back.
  static constexpr unsigned kDefaultLoadTimeoutMs = 15000;

  // Once, on the UI thread, right after the parent window exists. Returns at
  // once; the outcome arrives through the callbacks (each may be empty):
  // onReady after every successful load of our page, onMessage for every
  // message from our page, onFailed for the first failure only. Only the
  // first load of our page can fail; a view that stalls on the way (no load
  // within the time limit) or whose browser process dies fails too. After a
  // failure the view is hidden, and the host reports neither readiness nor
  // failure again, so the program's fallback runs once.
  void start(std::string pageHtml, ReadyCallback onReady, TextCallback onMessage,
             TextCallback onFailed);
  // Before start: the load time limit (tests shorten it).
  void setLoadTimeout(unsigned milliseconds) { loadTimeoutMs_ = milliseconds; }

  // Fits the view to the parent's client area; nothing before the view
  // exists or after a failure.
  void resize();
  // The parent was shown: a view created under a hidden parent stays blank
  // and deaf until its visibility changes, so it is toggled, refitted and
  // given the keyboard.
  void parentShown();
  // The parent moved: the view's pop-ups follow it.
  void parentMoved();
  // The parent was activated or given the focus (Alt+Tab back, a click on
  // its frame): the keyboard goes to the page, not to the bare window.
  void parentFocused();
  // Posts one JSON text to the page; nothing before the view exists or after
  // a failure.
  void postJson(const std::wstring& text);

  // The folders under the local application data folder, created on the way;
  // empty (and nothing created) when that folder is unavailable.
  std::wstring pageFolderPath();
  std::wstring webViewDataFolderPath();

 private:
  void environmentCompleted(bool ok);
  void controllerCompleted(bool ok);
  void messageReceived(const std::wstring& source, const std::wstring& json);
  bool navigationStarting(const std::wstring& uri);
  void navigationCompleted(NavigationResult result);
  void processFailed(ProcessFailure failure);
  void loadTimedOut();
  bool viewUsable() const { return viewExists_ && !failed_; }
  bool writePage(const std::wstring& folder);
  std::wstring folderUnderLocalAppData(const wchar_t* tail);
  // `reason` goes to the diagnostics log; the program hears `message`.
  void fail(const wchar_t* message, const char* reason);

  NativeWindow parentWindow_;
  std::unique_ptr<WebHostPlatform> platform_;
  std::string pageHtml_;
  ReadyCallback onReady_;
  TextCallback onMessage_;
  TextCallback onFailed_;
  unsigned loadTimeoutMs_ = kDefaultLoadTimeoutMs;
  bool viewExists_ = false;
  bool loaded_ = false;
  bool failed_ = false;
  // Last, so it goes first: the runtime's handlers point back at this host.
  std::unique_ptr<WebRuntime> runtime_;
};

}  // namespace korvan
