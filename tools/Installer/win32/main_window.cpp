#include "main_window.h"

#include <memory>
#include <utility>

#include "app_state.h"
#include "bridge.h"
#include "classic_layout.h"
#include "classic_window.h"
#include "core/os/unique_handle_win32.h"
#include "core/webview/webview_host.h"
#include "dll_search.h"
#include "tools/Installer/res/resource_ids.h"

namespace korvan {

const wchar_t kMainWindowClass[] = L"KorvanInstallerWindowClass";
const wchar_t kMainWindowTitle[] = L"Korvan — Instalador";

namespace {

int startupShowCommand = SW_SHOWDEFAULT;

FrameInsets frameInsets(const WindowFrame& frame) {
  if (!frame.sizeIsClientArea) return {};
  RECT r{0, 0, frame.width, frame.height};
  AdjustWindowRectEx(&r, frame.style, FALSE, 0);
  return {-r.left, -r.top, r.right - frame.width, r.bottom - frame.height};
}

// Windows 11 rounds the borderless window's corners; older systems refuse
// the attribute. dwmapi is not a KnownDLL, so it is loaded here, from System32.
void requestRoundedCorners(HWND window) {
  using SetWindowAttribute = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);
  const UniqueModule dwm(loadSystemLibrary(L"dwmapi.dll"));
  if (!dwm) return;
  const auto set = reinterpret_cast<SetWindowAttribute>(
      reinterpret_cast<void*>(GetProcAddress(dwm.get(), "DwmSetWindowAttribute")));
  constexpr DWORD kCornerPreference = 33;  // DWMWA_WINDOW_CORNER_PREFERENCE
  const DWORD round = 2;                   // DWMWCP_ROUND
  if (set) set(window, kCornerPreference, &round, sizeof round);
}

// A page that failed to load leaves its view over the client area; hide it
// (and anything else already there) so the classic controls show in full.
void hidePageView(HWND window) {
  EnumChildWindows(
      window,
      [](HWND child, LPARAM) -> BOOL {
        ShowWindow(child, SW_HIDE);
        return TRUE;
      },
      0);
}

}  // namespace

WindowRectangle placementOnPrimaryScreen(const WindowFrame& frame) {
  return placeWindow(frame, frameInsets(frame), GetSystemMetrics(SM_CXSCREEN),
                     GetSystemMetrics(SM_CYSCREEN));
}

void registerMainWindowClass(HINSTANCE instance) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.style = CS_DROPSHADOW;
  wc.lpfnWndProc = mainWindowProc;
  wc.hInstance = instance;
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(KORVAN_ICON_RESOURCE));
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_BTNFACE + 1));
  wc.lpszClassName = kMainWindowClass;
  RegisterClassExW(&wc);
}

HWND createMainWindow(HINSTANCE instance, int showCommand) {
  startupShowCommand = showCommand;
  AppState& app = appState();
  const WindowFrame frame = windowFrame(app.mode, initialShape(app.mode));
  const WindowRectangle r = placementOnPrimaryScreen(frame);
  app.mainWindow = CreateWindowExW(WS_EX_APPWINDOW, kMainWindowClass, kMainWindowTitle,
                                   frame.style, r.x, r.y, r.width, r.height, nullptr, nullptr,
                                   instance, nullptr);
  return app.mainWindow;
}

void startPageHost(HINSTANCE instance) {
  AppState& app = appState();
  requestRoundedCorners(app.mainWindow);
  app.webMode = true;
  app.webHost = std::make_unique<WebViewHost>(app.mainWindow);
  std::string page = loadPageResource(instance);
  app.webHost->start(std::move(page), showMainWindow, postWebMessage, fallBackToClassic);
}

void showMainWindow() {
  AppState& app = appState();
  ShowWindow(app.mainWindow, startupShowCommand);
  UpdateWindow(app.mainWindow);
  // The view was created while its parent was hidden.
  if (app.webMode && app.webHost) app.webHost->parentShown();
}

void postWebMessage(const std::wstring& text) {
  auto copy = std::make_unique<std::wstring>(text);
  if (PostMessageW(appState().mainWindow, WM_APP_WEB_MESSAGE, 0, reinterpret_cast<LPARAM>(copy.get())))
    copy.release();  // the window procedure owns it now
}

// The host's message is not shown: the classic window is the answer to it.
// Once classic, the window stays classic; a later report changes nothing
// (building the layout again would stack a second set of controls).
void fallBackToClassic(const std::wstring&) {
  AppState& app = appState();
  if (!app.webMode) return;
  app.webMode = false;
  const HWND window = app.mainWindow;
  hidePageView(window);
  const WindowFrame frame = windowFrame(app.mode, WindowShape::Classic);
  // A page that was already shown keeps its window visible meanwhile.
  const LONG visible = GetWindowLongW(window, GWL_STYLE) & WS_VISIBLE;
  SetWindowLongW(window, GWL_STYLE, static_cast<LONG>(frame.style) | visible);
  const WindowRectangle r = placementOnPrimaryScreen(frame);
  SetWindowPos(window, nullptr, r.x, r.y, r.width, r.height, SWP_NOZORDER | SWP_FRAMECHANGED);
  buildClassicLayout(window);
  // A job the page started goes on; the classic window shows it running and
  // takes its further reports.
  if (installJobRunning()) {
    SetWindowTextW(classicControl(IDC_DIR), app.installDir.c_str());
    setBusy(true);
  }
  ShowWindow(window, startupShowCommand);
  UpdateWindow(window);
}

}  // namespace korvan
