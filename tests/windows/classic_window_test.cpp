// The Win32 shell of the main window, for real under Wine: the controls it
// creates match the layout table, the log and busy operations, the job's
// reports reaching the classic controls through the window procedure, and the
// geometry of the created and the fallen-back window.
#include "classic_window.h"

#include <commctrl.h>
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "app_state.h"
#include "classic_layout.h"
#include "core/os/diag_log.h"
#include "core/webview/webview_host.h"
#include "job_messages.h"
#include "main_window.h"
#include "notifications.h"
#include "tests/support/fake_web_runtime.h"
#include "tests/support/temp_dir.h"
#include "window_geometry.h"

namespace korvan {
namespace {

std::wstring windowText(HWND window) {
  wchar_t buffer[4096] = {};
  GetWindowTextW(window, buffer, 4096);
  return buffer;
}

std::vector<HWND> children(HWND parent) {
  std::vector<HWND> list;
  for (HWND c = GetWindow(parent, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) list.push_back(c);
  return list;
}

RECT rectInParent(HWND child) {
  RECT r;
  GetWindowRect(child, &r);
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

InstallerFooter footer(const wchar_t* soundUrl) {
  InstallerFooter f;
  setFooterText(f.soundUrl, soundUrl);
  return f;
}

// Gives each test a clean AppState and puts the shared one back afterwards
// (other suites use its main window for their job reports).
class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Wine without a display creates no top-level windows; the end-to-end
    // stage runs these tests again under Xvfb (tests/e2e/window_shell.sh).
    const HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                       nullptr, nullptr, nullptr);
    if (!probe) GTEST_SKIP() << "no window system " << GetLastError();
    DestroyWindow(probe);
    saved_ = std::move(appState());
    restore_ = true;
    appState() = AppState();
    registerMainWindowClass(GetModuleHandleW(nullptr));
  }
  void TearDown() override {
    if (!restore_) return;
    if (appState().mainWindow) DestroyWindow(appState().mainWindow);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    appState() = std::move(saved_);
  }
  // A hidden window in the mode's first shape, as the entry creates it.
  HWND create(InstallMode mode, const InstallerFooter& f = {}) {
    appState().mode = mode;
    appState().footer = f;
    return createMainWindow(GetModuleHandleW(nullptr), SW_HIDE);
  }
  // A report as the job posts it, handled by the window procedure.
  void deliver(UINT message, WPARAM wParam, LPARAM lParam) {
    SendMessageW(appState().mainWindow, message, wParam, lParam);
  }

 private:
  AppState saved_;
  bool restore_ = false;
};

TEST_F(MainWindowTest, ControlsAreCreatedAsTheLayoutSays) {
  const struct {
    InstallMode mode;
    const wchar_t* soundUrl;
  } cases[] = {{InstallMode::Unconfigured, L""},
               {InstallMode::Offline, L""},
               {InstallMode::Online, L"https://h/s.zip"},
               {InstallMode::Online, L""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    HWND window = create(c.mode, footer(c.soundUrl));
    ASSERT_TRUE(window);
    if (c.mode != InstallMode::Unconfigured) {
      appState().webMode = true;
      fallBackToClassic(L"Não foi possível iniciar o WebView2.");
    }
    const std::vector<ClassicControl> want = classicLayout(c.mode, appState().footer);
    const std::vector<HWND> got = children(window);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      const ClassicControl& w = want[i];
      const HWND h = got[i];
      wchar_t cls[64] = {};
      GetClassNameW(h, cls, 64);
      EXPECT_EQ(_wcsicmp(cls, classicControlClass(w.factory)), 0) << i;
      EXPECT_EQ(GetDlgCtrlID(h), w.id) << i;
      EXPECT_EQ(windowText(h), w.text) << i;
      const RECT r = rectInParent(h);
      EXPECT_EQ(r.left, w.x) << i;
      EXPECT_EQ(r.top, w.y) << i;
      EXPECT_EQ(r.right - r.left, w.width) << i;
      EXPECT_EQ(r.bottom - r.top, w.height) << i;
      const DWORD style = static_cast<DWORD>(GetWindowLongW(h, GWL_STYLE));
      EXPECT_EQ(style & classicControlStyle(w), classicControlStyle(w)) << i << std::hex << style;
      EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(h, GWL_EXSTYLE)) & WS_EX_CLIENTEDGE,
                classicControlExStyle(w))
          << i;
      EXPECT_EQ(IsWindowEnabled(h) != FALSE, w.enabled) << i;
      if (w.check >= 0) {
        EXPECT_EQ(SendMessageW(h, BM_GETCHECK, 0, 0), w.check) << i;
      }
      const HFONT font = reinterpret_cast<HFONT>(SendMessageW(h, WM_GETFONT, 0, 0));
      if (classicControlTakesFont(w)) {
        EXPECT_EQ(font, appState().uiFont) << i;
      }
      if (w.id) {
        EXPECT_EQ(classicControl(w.id), h) << i;
      }
      if (w.statusLine) {
        EXPECT_EQ(appState().statusLabel, h) << i;
      }
      if (w.factory == ClassicFactory::ProgressBar) {
        EXPECT_EQ(SendMessageW(h, PBM_GETRANGE, FALSE, 0), 100) << i;
        EXPECT_EQ(SendMessageW(h, PBM_GETRANGE, TRUE, 0), 0) << i;
      }
    }
    EXPECT_TRUE(appState().uiFont);
    DestroyWindow(window);
    appState() = AppState();
  }
}

TEST_F(MainWindowTest, WindowIsCreatedHiddenInTheShapeOfItsMode) {
  struct {
    InstallMode mode;
    DWORD style;
    int clientW, clientH;  // 0: the size is the whole window
    int outerW, outerH;
  } cases[] = {
      {InstallMode::Unconfigured, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 490, 220, 0, 0},
      {InstallMode::Offline, WS_POPUP, 0, 0, 520, 465},
      {InstallMode::Online, WS_POPUP, 0, 0, 520, 590},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.mode));
    const HWND window = create(c.mode);
    EXPECT_FALSE(IsWindowVisible(window));
    const DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX |
                       WS_THICKFRAME),
              c.style);
    EXPECT_TRUE(GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_APPWINDOW);
    EXPECT_EQ(windowText(window), L"Korvan — Instalador");
    RECT client, outer;
    GetClientRect(window, &client);
    GetWindowRect(window, &outer);
    if (c.clientW) {
      EXPECT_EQ(client.right, c.clientW);
      EXPECT_EQ(client.bottom, c.clientH);
    } else {
      EXPECT_EQ(outer.right - outer.left, c.outerW);
      EXPECT_EQ(outer.bottom - outer.top, c.outerH);
    }
    // Centred on the primary screen, halves truncated.
    EXPECT_EQ(outer.left, (GetSystemMetrics(SM_CXSCREEN) - (outer.right - outer.left)) / 2);
    EXPECT_EQ(outer.top, (GetSystemMetrics(SM_CYSCREEN) - (outer.bottom - outer.top)) / 2);
    DestroyWindow(window);
    appState() = AppState();
  }
}

TEST_F(MainWindowTest, FallbackBecomesCaptionedClassicWindowOnce) {
  for (const auto& [mode, height] :
       {std::pair{InstallMode::Offline, 480}, std::pair{InstallMode::Online, 570}}) {
    const HWND window = create(mode, footer(L"https://h/s.zip"));
    appState().webMode = true;
    // Something the page host left in the client area.
    const HWND view = CreateWindowExW(0, L"STATIC", L"page", WS_CHILD | WS_VISIBLE, 0, 0, 520,
                                      465, window, nullptr, nullptr, nullptr);
    fallBackToClassic(L"Falha ao carregar a interface do instalador.");
    EXPECT_FALSE(appState().webMode);
    RECT client;
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 490);
    EXPECT_EQ(client.bottom, height);
    const DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX |
                       WS_THICKFRAME),
              static_cast<DWORD>(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
    EXPECT_FALSE(IsWindowVisible(view));
    // A second report adds nothing.
    const size_t count = children(window).size();
    fallBackToClassic(L"Falha ao carregar a interface do instalador.");
    EXPECT_EQ(children(window).size(), count);
    DestroyWindow(window);
    appState() = AppState();
  }
}

TEST_F(MainWindowTest, ReportsReachTheClassicControls) {
  create(InstallMode::Online, footer(L"https://h/s.zip"));
  appState().webMode = true;
  fallBackToClassic(L"");
  const HWND log = classicControl(IDC_LOG);

  const auto line = [](const Message& m) { return reinterpret_cast<LPARAM>(new Message(m)); };
  deliver(WM_APP_LOG_OR_STATUS, 1, line(msg::kStatusExtract));
  deliver(WM_APP_LOG_OR_STATUS, 0, line(Message(msg::kDownloadStart).arg("url", L"h")));
  deliver(WM_APP_LOG_OR_STATUS, 0, line(msg::kDownloadDone));
  deliver(WM_APP_LOG_OR_STATUS, 1, 0);  // null payload: nothing
  deliver(WM_APP_PROGRESS, 42, 0);

  EXPECT_EQ(windowText(appState().statusLabel), L"Extraindo arquivos...");
  const std::wstring whole = L"Baixando de h ...\r\nDownload concluído.\r\n";
  EXPECT_EQ(windowText(log), whole);
  EXPECT_EQ(appState().logText, whole);
  DWORD start = 0, end = 0;
  SendMessageW(log, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, whole.size());
  EXPECT_EQ(end, whole.size());
  EXPECT_EQ(SendMessageW(classicControl(IDC_PROGRESS), PBM_GETPOS, 0, 0), 42);
}

// The Pause button follows the download's state, its text saying it; the
// line beside the log shows the speed and time left, or that it is paused.
TEST_F(MainWindowTest, PauseStatesAndTheRateLineReachTheClassicControls) {
  create(InstallMode::Online, footer(L"https://h/s.zip"));
  appState().webMode = true;
  fallBackToClassic(L"");
  const HWND pause = classicControl(IDC_PAUSE), rate = classicControl(IDC_RATE);
  ASSERT_TRUE(pause && rate);
  struct Step {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    const wchar_t* button;
    bool enabled;
    const wchar_t* rateText;
  };
  const auto figures = [](double speed, uint64_t left) {
    return reinterpret_cast<LPARAM>(new TransferFigures{1, 2, speed, left});
  };
  const Step steps[] = {
      {WM_APP_PAUSE, 1, 0, L"Pausar", true, L""},
      {WM_APP_PROGRESS, 10, figures(2.5 * 1024 * 1024, 180), L"Pausar", true,
       L"2,5 MB/s · cerca de 3 min restantes"},
      {WM_APP_PROGRESS, 11, 0, L"Pausar", true, L"2,5 MB/s · cerca de 3 min restantes"},
      {WM_APP_PAUSE, 2, 1, L"Continuar", true, L"Download pausado."},
      // Reports still on their way when it paused change the bar, not the line.
      {WM_APP_PROGRESS, 12, figures(1024, 60), L"Continuar", true, L"Download pausado."},
      {WM_APP_PAUSE, 1, 2, L"Pausar", true, L""},
      {WM_APP_PAUSE, 0, 1, L"Pausar", false, L""},
  };
  for (const Step& step : steps) {
    deliver(step.message, step.wParam, step.lParam);
    EXPECT_EQ(windowText(pause), step.button) << step.message << " " << step.wParam;
    EXPECT_EQ(IsWindowEnabled(pause) != FALSE, step.enabled) << step.message << " " << step.wParam;
    EXPECT_EQ(windowText(rate), step.rateText) << step.message << " " << step.wParam;
  }
}

TEST_F(MainWindowTest, BusyDisablesInputsAndTheSoundBoxReturnsOnlyWithSounds) {
  for (const wchar_t* soundUrl : {L"https://h/s.zip", L""}) {
    create(InstallMode::Online, footer(soundUrl));
    appState().webMode = true;
    fallBackToClassic(L"");
    setBusy(true);
    for (int id : {IDC_SOUND, IDC_DIR, IDC_BROWSE, IDC_INSTALL})
      EXPECT_FALSE(IsWindowEnabled(classicControl(id))) << id;
    EXPECT_TRUE(IsWindowEnabled(classicControl(IDC_LOG)));
    setBusy(false);
    EXPECT_EQ(IsWindowEnabled(classicControl(IDC_SOUND)) != FALSE, *soundUrl != L'\0');
    for (int id : {IDC_DIR, IDC_BROWSE, IDC_INSTALL})
      EXPECT_TRUE(IsWindowEnabled(classicControl(id))) << id;
    DestroyWindow(appState().mainWindow);
    appState() = AppState();
  }
  // Offline has no sound box; the others still switch.
  create(InstallMode::Offline);
  appState().webMode = true;
  fallBackToClassic(L"");
  setBusy(true);
  EXPECT_FALSE(classicControl(IDC_SOUND));
  EXPECT_FALSE(IsWindowEnabled(classicControl(IDC_INSTALL)));
  setBusy(false);
  EXPECT_TRUE(IsWindowEnabled(classicControl(IDC_INSTALL)));
}

TEST_F(MainWindowTest, ReadWindowTextKeepsAtMost4095Units) {
  create(InstallMode::Offline);
  appState().webMode = true;
  fallBackToClassic(L"");
  const std::wstring longDir(5000, L'k');
  SetWindowTextW(classicControl(IDC_DIR), longDir.c_str());
  EXPECT_EQ(readWindowText(classicControl(IDC_DIR)), longDir.substr(0, 4095));
  SetWindowTextW(classicControl(IDC_DIR), L"");
  EXPECT_EQ(readWindowText(classicControl(IDC_DIR)), L"");
}

// Handles the window's messages in [first, last] until `done` holds or five
// seconds pass; true when it held.
template <class Done>
bool pumpUntil(UINT first, UINT last, Done done) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  MSG m;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    if (PeekMessageW(&m, appState().mainWindow, first, last, PM_REMOVE)) DispatchMessageW(&m);
    else Sleep(5);
  }
  return true;
}

// A page host over the scripted runtime, started as the entry starts it and
// brought up to a loaded page.
std::shared_ptr<test::FakeWeb> pageUp(const test::TempDir& dir) {
  auto web = std::make_shared<test::FakeWeb>();
  web->localAppData = dir.wide();
  AppState& app = appState();
  app.webMode = true;
  app.webHost = std::make_unique<WebViewHost>(app.mainWindow, test::fakeWebRuntime(web),
                                              test::fakeWebHostPlatform(web));
  app.webHost->start("<p/>", showMainWindow, postWebMessage, fallBackToClassic);
  web->completeEnvironment(true);
  web->completeController(true);
  return web;
}

// The view was made under the hidden window: once the window is shown it is
// toggled, refitted and focused; moving the window is passed on, and coming
// back to it (Alt+Tab, WM_SETFOCUS) gives the page the keyboard again.
TEST_F(MainWindowTest, PageShownAfterItsWindow) {
  const HWND window = create(InstallMode::Online);
  test::TempDir dir;
  auto web = pageUp(dir);
  const size_t before = web->journal.size();
  web->completeNavigation(true);
  EXPECT_EQ(web->since(before), (std::vector<std::wstring>{L"hidden", L"visible", L"bounds 0,0,520,465",
                                                           L"focus"}));
  SetWindowPos(window, nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(web->journal.back(), L"parent moved");
  const size_t moved = web->journal.size();
  SendMessageW(window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
  SendMessageW(window, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
  SendMessageW(window, WM_ACTIVATE, MAKEWPARAM(WA_CLICKACTIVE, 0), 0);
  SendMessageW(window, WM_SETFOCUS, 0, 0);
  EXPECT_EQ(web->since(moved), (std::vector<std::wstring>{L"focus", L"focus", L"focus"}));
}

// Page messages are not handled inside the runtime's event but from the
// window procedure, in the order they came.
TEST_F(MainWindowTest, PageMessagesAreDispatchedByTheWindowProcedure) {
  create(InstallMode::Offline);
  test::TempDir dir;
  auto web = pageUp(dir);
  web->completeNavigation(true);
  const size_t before = web->journal.size();
  web->postFromPage(WebViewHost::kPageAddress, LR"({"type":"command","id":1,"cmd":"minimize"})");
  web->postFromPage(WebViewHost::kPageAddress, LR"({"type":"command","id":2,"cmd":"dragWindowBy","params":{"dx":1,"dy":0}})");
  EXPECT_EQ(web->since(before), std::vector<std::wstring>{});
  ASSERT_TRUE(pumpUntil(WM_APP_WEB_MESSAGE, WM_APP_WEB_MESSAGE, [&] {
    std::vector<std::wstring> posts;
    for (const std::wstring& line : web->since(before))
      if (line.rfind(L"post ", 0) == 0) posts.push_back(line);
    return posts.size() == 2 && posts[0].find(L"\"id\":1") != std::wstring::npos &&
           posts[1].find(L"\"id\":2") != std::wstring::npos;
  }));
}

// The browser process dies while the page's job runs: the classic window
// comes up busy with the job's folder and goes on receiving its reports.
TEST_F(MainWindowTest, ProcessFailureDuringAJob) {
  create(InstallMode::Offline);
  test::TempDir dir;
  appState().selfPath = dir.wide() + L"\\missing-package.exe";  // the job fails at once
  auto web = pageUp(dir);
  web->completeNavigation(true);
  const std::wstring target = dir.wide() + L"\\Korvan";
  std::wstring escaped;
  for (wchar_t c : target) escaped += c == L'\\' ? std::wstring(L"\\\\") : std::wstring(1, c);
  web->postFromPage(WebViewHost::kPageAddress,
                    LR"({"type":"command","id":1,"cmd":"install","params":{"dir":")" + escaped + LR"("}})");
  ASSERT_TRUE(pumpUntil(WM_APP_WEB_MESSAGE, WM_APP_WEB_MESSAGE, [] { return installJobRunning(); }));

  web->failProcess(ProcessFailure::BrowserExited);
  EXPECT_FALSE(appState().webMode);
  EXPECT_EQ(web->journal.back(), L"hidden");
  EXPECT_FALSE(IsWindowEnabled(classicControl(IDC_INSTALL)));
  EXPECT_EQ(readWindowText(classicControl(IDC_DIR)), target);
  // The job's report reaches the classic window.
  EXPECT_TRUE(pumpUntil(WM_APP_LOG_OR_STATUS, WM_APP_PROGRESS, [] {
    return readWindowText(appState().statusLabel) == L"Preparando arquivos embutidos...";
  }));
  // Its end is taken as a page event here, which skips the result box a test
  // cannot close.
  appState().webMode = true;
  EXPECT_TRUE(pumpUntil(WM_APP_DONE, WM_APP_DONE, [] { return !installJobRunning(); }));
}

// Wine has no WebView2 runtime, so the real page host falls back for real:
// the diagnostics log names the runtime it looked for, the stage that
// failed with its HRESULT, and the reason for the classic window.
TEST_F(MainWindowTest, TheLogSaysWhyTheClassicWindowServes) {
  create(InstallMode::Offline);
  test::TempDir dir;
  startDiagLog(dir.wide() + L"\\");
  startPageHost(GetModuleHandleW(nullptr));
  EXPECT_TRUE(pumpUntil(0, 0xFFFF, [] { return !appState().webMode; }));
  stopDiagLog();
  const std::string log = test::readBytes(dir.file("Korvan_Install.log"));
  for (const char* line :
       {"webview: starting\n", "webview2: no runtime found",
        "webview2: environment creation 0x80070002\n",
        "webview: falling back to the classic window: environment creation refused\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

}  // namespace
}  // namespace korvan
