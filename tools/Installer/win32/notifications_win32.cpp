#include <windows.h>

#include "app_state.h"
#include "diagnostics.h"
#include "notifications.h"

namespace korvan {

namespace {

// A thread's message queue holds at most 10,000 posts. A long download posts
// a percent per 64 KiB block, so a busy UI thread can let it fill up; a
// refused post would then lose a report, possibly the final result. Wait for
// room instead, as long as the window lives (bounded, ~30 s).
bool post(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND window = appState().mainWindow;
  for (int attempt = 0; attempt < 3000; ++attempt) {
    if (PostMessageW(window, message, wParam, lParam)) return true;
    if (GetLastError() != ERROR_NOT_ENOUGH_QUOTA || !IsWindow(window)) return false;
    Sleep(10);
  }
  return false;
}

// A refused post (window gone) would strand the copy: free it.
template <typename T>
void postOwned(UINT message, WPARAM wParam, T* payload) {
  if (!appState().mainWindow || !post(message, wParam, reinterpret_cast<LPARAM>(payload)))
    delete payload;
}

}  // namespace

void postLog(const std::wstring& line) {
  diagJobLine(line);
  postOwned(WM_APP_LOG_OR_STATUS, 0, new std::wstring(line));
}
void postStatus(const std::wstring& text) {
  diagJobStage(text);
  postOwned(WM_APP_LOG_OR_STATUS, 1, new std::wstring(text));
}
void postProgress(int percent) {
  if (appState().mainWindow) post(WM_APP_PROGRESS, static_cast<WPARAM>(percent), 0);
}
void postDone(const InstallResult& result) {
  diagJobResult(result);
  postOwned(WM_APP_DONE, 0, new InstallResult(result));
}

}  // namespace korvan
