// Time from process start to the first visible top-level window, measured
// inside Wine so both programs compared pay the same process start-up:
//   startup_timer.exe PROGRAM.exe   prints the seconds, then ends PROGRAM
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

struct Search {
  DWORD process;
  bool visible;
};

bool hasVisibleWindow(DWORD process) {
  Search search{process, false};
  EnumWindows(
      [](HWND window, LPARAM param) -> BOOL {
        auto* s = reinterpret_cast<Search*>(param);
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        if (pid == s->process && IsWindowVisible(window)) {
          s->visible = true;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.visible;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) return 2;
  std::wstring command = L"\"" + std::wstring(argv[1]) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION child{};
  LARGE_INTEGER frequency, start, now;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &child))
    return 3;
  bool shown = false;
  for (int i = 0; i < 30000 && !shown; ++i) {  // at most ~30 s
    shown = hasVisibleWindow(child.dwProcessId);
    if (!shown) Sleep(1);
  }
  QueryPerformanceCounter(&now);
  TerminateProcess(child.hProcess, 0);
  WaitForSingleObject(child.hProcess, 5000);
  CloseHandle(child.hThread);
  CloseHandle(child.hProcess);
  if (!shown) return 4;
  std::printf("%.6f\n", static_cast<double>(now.QuadPart - start.QuadPart) / frequency.QuadPart);
  return 0;
}
