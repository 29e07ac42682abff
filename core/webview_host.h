// Owner of the main window's web view: brings the runtime up, writes the page
// to a folder of its own, serves it under a fixed virtual host, keeps the view
// on that page and carries messages both ways. It reports three outcomes and
// decides nothing else.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "core/web_runtime.h"

namespace korvan {

// HMODULE on Windows. The workbench has no executable resources: there a
// module is the page file's path, a null-terminated wchar_t string.
using NativeModule = void*;

// The page compiled into the executable (RCDATA 203 of `module`); empty when
// it is missing, cannot be loaded or locked, or is empty.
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

  // Once, on the UI thread, right after the parent window exists. Returns at
  // once; the outcome arrives through the callbacks (each may be empty):
  // onReady after every successful navigation, onMessage for every message
  // from our page, onFailed for the first failure only. After a failure the
  // host reports neither readiness nor failure again, so the program's
  // fallback runs once.
  void start(std::string pageHtml, ReadyCallback onReady, TextCallback onMessage,
             TextCallback onFailed);

  // Fits the view to the parent's client area; nothing before the view exists.
  void resize();
  // Posts one JSON text to the page; nothing before the view exists.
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
  void navigationCompleted(bool success);
  bool writePage(const std::wstring& folder);
  std::wstring folderUnderLocalAppData(const wchar_t* tail);
  void fail(const wchar_t* message);

  NativeWindow parentWindow_;
  std::unique_ptr<WebHostPlatform> platform_;
  std::string pageHtml_;
  ReadyCallback onReady_;
  TextCallback onMessage_;
  TextCallback onFailed_;
  bool viewExists_ = false;
  bool failed_ = false;
  // Last, so it goes first: the runtime's handlers point back at this host.
  std::unique_ptr<WebRuntime> runtime_;
};

}  // namespace korvan
