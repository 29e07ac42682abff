// Entry of the installer stub: one UI thread runs the whole life of the
// process. The command line is ignored and the exit code is always 0.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include "app_state.h"
#include "classic_layout.h"
#include "diagnostics.h"
#include "dll_search.h"
#include "main_window.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  using namespace korvan;
  restrictDllSearch();  // before anything can load a DLL from our own folder
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  loadAppState();
  startDiagnostics();
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_PROGRESS_CLASS};
  InitCommonControlsEx(&controls);
  registerMainWindowClass(instance);
  const HWND window = createMainWindow(instance, showCommand);
  if (appState().mode == InstallMode::Unconfigured) {
    ShowWindow(window, showCommand);
    UpdateWindow(window);
  } else {
    startPageHost(instance);
  }

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // Tab and Shift+Tab move between the classic window's controls (once
    // there are any: the page handles its own keys).
    const AppState& app = appState();
    if (!app.webMode && app.controls[IDC_LOG - kFirstControlId] &&
        IsDialogMessageW(app.mainWindow, &message))
      continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  CoUninitialize();
  // An install job may still be running on its detached thread. ExitProcess
  // stops it before anything is torn down, so it can never touch released
  // state; returning would run the runtime's destructors beside it.
  ExitProcess(0);
}
