#include <windows.h>

#include "app_state.h"
#include "notifications.h"

namespace korvan {

namespace {
// A refused post (window gone, queue full) would strand the copy: free it.
template <typename T>
void postOwned(UINT message, WPARAM wParam, T* payload) {
  if (!PostMessageW(appState().mainWindow, message, wParam, reinterpret_cast<LPARAM>(payload)))
    delete payload;
}
}  // namespace

void postLog(const std::wstring& line) { postOwned(WM_APP_LOG_OR_STATUS, 0, new std::wstring(line)); }
void postStatus(const std::wstring& text) { postOwned(WM_APP_LOG_OR_STATUS, 1, new std::wstring(text)); }
void postProgress(int percent) {
  PostMessageW(appState().mainWindow, WM_APP_PROGRESS, static_cast<WPARAM>(percent), 0);
}
void postDone(const InstallResult& result) { postOwned(WM_APP_DONE, 0, new InstallResult(result)); }

}  // namespace korvan
