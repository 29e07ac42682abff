// The first visible top-level window of a process that `accept` takes: what
// the probe and the start-up timer look for from outside the installer.
#pragma once

#include <windows.h>

#include <functional>

namespace korvan::test {

inline HWND visibleWindowOf(DWORD process, const std::function<bool(HWND)>& accept = {}) {
  struct Search {
    DWORD process;
    const std::function<bool(HWND)>& accept;
    HWND found;
  } search{process, accept, nullptr};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid != s->process || !IsWindowVisible(window) || (s->accept && !s->accept(window)))
          return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace korvan::test
