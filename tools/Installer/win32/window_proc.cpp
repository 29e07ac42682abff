// The main window's messages: the install job's reports (to the page or to
// the classic controls), the classic buttons, creation, size and the end.
#include <windows.h>
#include <commctrl.h>

#include <cstdint>
#include <memory>
#include <string>

#include "app_state.h"
#include "bridge.h"
#include "classic_layout.h"
#include "classic_window.h"
#include "core/webview/webview_host.h"
#include "install_job.h"
#include "main_window.h"
#include "notifications.h"
#include "pause_gate.h"
#include "ui_routing.h"

namespace korvan {

namespace {

// Ends of jobs seen; with the count of jobs started, whether one runs.
uint32_t jobsFinished = 0;
// The download is paused: the reports still on their way keep the line
// saying so.
bool shownPaused = false;

void onBrowse() {
  const std::wstring dir = browseForFolder(appState().mainWindow);
  if (!dir.empty()) SetWindowTextW(classicControl(IDC_DIR), dir.c_str());
}

void onInstall() {
  AppState& app = appState();
  const std::wstring typed = readWindowText(classicControl(IDC_DIR));
  if (typed.empty()) {
    MessageBoxW(app.mainWindow, kEmptyFolderWarning, kWarningCaption, MB_OK | MB_ICONWARNING);
    return;
  }
  const std::wstring dir = installFolder(typed);
  const HWND sound = classicControl(IDC_SOUND);
  const bool checked = sound && SendMessageW(sound, BM_GETCHECK, 0, 0) == BST_CHECKED;
  const bool wantsSound = classicWantsSound(app.mode, checked);
  setBusy(true);
  SendMessageW(classicControl(IDC_PROGRESS), PBM_SETPOS, 0, 0);
  app.installDir = dir;
  startInstallJob({dir, wantsSound});
}

// Pausar while the download runs, Continuar while paused, disabled
// otherwise; the text says the state to a screen reader too.
void showPauseState(PauseState state) {
  const HWND button = classicControl(IDC_PAUSE);
  if (!button) return;
  SetWindowTextW(button, state == PauseState::Paused ? kResumeText : kPauseText);
  // A button that goes away under the focus would leave the keyboard nowhere.
  if (state == PauseState::Idle && GetFocus() == button)
    SetFocus(classicControl(IDC_LOG));
  EnableWindow(button, state == PauseState::Idle ? FALSE : TRUE);
}

// The job's report of the change updates the button.
void onPause() {
  if (installPauseState() == PauseState::Paused)
    resumeInstall();
  else
    pauseInstall();
}

void applyJobReport(UINT message, WPARAM wParam, LPARAM lParam) {
  AppState& app = appState();
  const UiRoute route = routeUiEvent(message, wParam, lParam, app.webMode);
  // The route holds its own copies; the payload is ours to free in any mode,
  // and freeing it first keeps it from leaking through the modal box below.
  freeUiPayload(message, lParam);
  switch (route.kind) {
    case UiRoute::Ignore:
      break;
    case UiRoute::PageEvent:
      emitEvent(route.eventName, route.payload);
      break;
    case UiRoute::StatusLine:
      SetWindowTextW(app.statusLabel, route.text.c_str());
      break;
    case UiRoute::AppendLog:
      appendLog(route.text);
      break;
    case UiRoute::ProgressBar:
      SendMessageW(classicControl(IDC_PROGRESS), PBM_SETPOS,
                   static_cast<WPARAM>(static_cast<INT_PTR>(route.percent)), 0);
      if (route.hasRateText && !shownPaused) setRateText(route.rateText);
      break;
    case UiRoute::PauseButton:
      shownPaused = route.pause == static_cast<unsigned>(PauseState::Paused);
      showPauseState(static_cast<PauseState>(route.pause));
      setRateText(route.rateText);
      break;
    case UiRoute::ClassicResult:
      shownPaused = false;
      setRateText(L"");
      appendLog(route.text);
      SetWindowTextW(app.statusLabel, route.statusText.c_str());
      MessageBoxW(app.mainWindow, route.boxText.c_str(), route.boxCaption.c_str(), route.boxFlags);
      setBusy(false);
      break;
  }
}

}  // namespace

bool installJobRunning() { return installJobsStarted() > jobsFinished; }

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  AppState& app = appState();
  switch (message) {
    case WM_CREATE:
      if (app.mode == InstallMode::Unconfigured) buildClassicLayout(window);
      return 0;
    case WM_DESTROY:
      // A paused job would sleep on: it stops with the window, as a running one does.
      cancelInstall();
      PostQuitMessage(0);
      return 0;
    case WM_SIZE:
      if (app.webHost) app.webHost->resize();
      return 0;
    case WM_MOVE:
      if (app.webHost) app.webHost->parentMoved();
      return 0;
    // Back through Alt+Tab the bare window would hold the focus and the page
    // would hear no key until clicked: hand it to the page instead.
    case WM_ACTIVATE:
      if (app.webMode && app.webHost && LOWORD(wParam) != WA_INACTIVE) {
        app.webHost->parentFocused();
        return 0;
      }
      return DefWindowProcW(window, message, wParam, lParam);
    case WM_SETFOCUS:
      if (app.webMode && app.webHost) app.webHost->parentFocused();
      return 0;
    case WM_APP_WEB_MESSAGE: {
      std::unique_ptr<std::wstring> text(reinterpret_cast<std::wstring*>(lParam));
      if (text) handleBridgeCommand(*text);
      return 0;
    }
    case WM_COMMAND:
      if (HIWORD(wParam) == BN_CLICKED) {
        if (LOWORD(wParam) == IDC_BROWSE) onBrowse();
        if (LOWORD(wParam) == IDC_INSTALL) onInstall();
        if (LOWORD(wParam) == IDC_PAUSE) onPause();
      }
      return 0;
    case WM_APP_DONE:
      ++jobsFinished;  // before the result box, which runs a loop of its own
      applyJobReport(message, wParam, lParam);
      return 0;
    case WM_APP_LOG_OR_STATUS:
    case WM_APP_PROGRESS:
    case WM_APP_PAUSE:
      applyJobReport(message, wParam, lParam);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace korvan
