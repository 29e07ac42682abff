#include <windows.h>

#include "app_state.h"
#include "notifications_platform.h"

namespace korvan {

// A thread's message queue holds at most 10,000 posts. A long download posts
// a percent per 64 KiB block, so a busy UI thread can let it fill up; a
// refused post would then lose a report, possibly the final result. Wait for
// room instead, as long as the window lives (bounded, ~30 s).
bool postToWindow(unsigned message, uintptr_t wParam, intptr_t lParam) {
  const HWND window = appState().mainWindow;
  if (!window) return false;
  for (int attempt = 0; attempt < 3000; ++attempt) {
    if (PostMessageW(window, message, static_cast<WPARAM>(wParam), static_cast<LPARAM>(lParam)))
      return true;
    if (GetLastError() != ERROR_NOT_ENOUGH_QUOTA || !IsWindow(window)) return false;
    Sleep(10);
  }
  return false;
}

}  // namespace korvan
