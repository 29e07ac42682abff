// Time from process start to the first visible top-level window, measured
// inside Wine so both programs compared pay the same process start-up:
//   startup_timer.exe PROGRAM.exe   prints the seconds, then ends PROGRAM
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/windows/window_search.h"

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
    shown = korvan::test::visibleWindowOf(child.dwProcessId) != nullptr;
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
