/*
 * Creates the classic window's child controls from the classicLayout table and keeps their handles
 * in appState().controls, indexed by id minus kFirstControlId. The other helpers find controls
 * through classicControl by id. buildClassicLayout must run first, since it makes the shared
 * message font that createChild sends to each control. The log, rate line and busy state are then
 * updated through those stored handles.
 */
#include "classic_window.h"

#include <commctrl.h>

#include "app_state.h"
#include "classic_layout.h"

namespace korvan {

// These checks tie the layout table's style constants to the Win32 values. The styles it computes
// then mean the same when passed to CreateWindowExW.
static_assert(sizeof(NONCLIENTMETRICSW) == 504, "the metrics the message font comes from");
static_assert(WS_CHILD == kWsChild && WS_VISIBLE == kWsVisible && WS_TABSTOP == kWsTabStop &&
              WS_VSCROLL == kWsVScroll && WS_EX_CLIENTEDGE == kWsExClientEdge);
static_assert(ES_MULTILINE == kEsMultiline && ES_AUTOVSCROLL == kEsAutoVScroll &&
              ES_AUTOHSCROLL == kEsAutoHScroll && ES_READONLY == kEsReadOnly);
static_assert(BS_PUSHBUTTON == kBsPushButton && BS_AUTOCHECKBOX == kBsAutoCheckBox &&
              BS_GROUPBOX == kBsGroupBox);

namespace {

HWND createChild(HWND parent, const ClassicControl& c) {
  const HWND child =
      CreateWindowExW(classicControlExStyle(c), classicControlClass(c.factory), c.text.c_str(),
                      classicControlStyle(c), c.x, c.y, c.width, c.height, parent,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(c.id)), nullptr, nullptr);
  if (classicControlTakesFont(c))
    SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(appState().uiFont), TRUE);
  return child;
}

HWND createProgressBar(HWND parent, const ClassicControl& c) {
  const HWND bar = createChild(parent, c);
  // A 0 to 100 range lets a job percent go straight to PBM_SETPOS.
  SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
  return bar;
}

HFONT messageFont() {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  // The font is created once per layout build and stored in app.uiFont before any control is made.
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
  return CreateFontIndirectW(&metrics.lfMessageFont);
}

}  // namespace

HWND createLabel(HWND parent, const wchar_t* text, int x, int y, int w, int h) {
  return createChild(parent, {ClassicFactory::Label, 0, text, x, y, w, h});
}

HWND createEdit(HWND parent, int id, int x, int y, int w, int h, DWORD style, const wchar_t* text) {
  return createChild(parent, {ClassicFactory::Edit, id, text, x, y, w, h, style});
}

HWND createButton(HWND parent, int id, const wchar_t* text, int x, int y, int w, int h,
                  DWORD style) {
  return createChild(parent, {ClassicFactory::Button, id, text, x, y, w, h, style});
}

HWND createGroupBox(HWND parent, const wchar_t* text, int x, int y, int w, int h) {
  return createChild(parent, {ClassicFactory::GroupBox, 0, text, x, y, w, h});
}

void buildClassicLayout(HWND window) {
  AppState& app = appState();
  app.uiFont = messageFont();
  for (const ClassicControl& c : classicLayout(app.mode, app.footer)) {
    const wchar_t* text = c.text.c_str();
    HWND handle = nullptr;
    switch (c.factory) {
      case ClassicFactory::Label:
        // A label with an id (the rate line) is found by it.
        handle = c.id ? createChild(window, c)
                       : createLabel(window, text, c.x, c.y, c.width, c.height);
        break;
      case ClassicFactory::Edit:
        handle = createEdit(window, c.id, c.x, c.y, c.width, c.height, c.factoryStyle, text);
        break;
      case ClassicFactory::Button:
        handle = createButton(window, c.id, text, c.x, c.y, c.width, c.height, c.factoryStyle);
        break;
      case ClassicFactory::GroupBox:
        handle = createGroupBox(window, text, c.x, c.y, c.width, c.height);
        break;
      case ClassicFactory::ProgressBar:
        handle = createProgressBar(window, c);
        break;
    }
    // A negative check leaves the control's check state untouched.
    if (c.check >= 0) SendMessageW(handle, BM_SETCHECK, static_cast<WPARAM>(c.check), 0);
    if (!c.enabled) EnableWindow(handle, FALSE);
    // Only ids inside the control range are stored. Other controls exist but classicControl cannot
    // find them.
    if (c.id >= kFirstControlId && c.id < kFirstControlId + kControlCount)
      app.controls[c.id - kFirstControlId] = handle;
    if (c.statusLine) app.statusLabel = handle;
  }
}

HWND classicControl(int id) {
  if (id < kFirstControlId || id >= kFirstControlId + kControlCount) return nullptr;
  return appState().controls[id - kFirstControlId];
}

void appendLog(const std::wstring& line) {
  AppState& app = appState();
  // The whole log is kept in app.logText and rewritten on every line. The caret then moves to the
  // end and scrolls, so the newest line stays in view.
  app.logText += line;
  app.logText += L"\r\n";
  const HWND log = classicControl(IDC_LOG);
  SetWindowTextW(log, app.logText.c_str());
  const int end = GetWindowTextLengthW(log);
  SendMessageW(log, EM_SETSEL, static_cast<WPARAM>(end), static_cast<LPARAM>(end));
  SendMessageW(log, EM_SCROLLCARET, 0, 0);
}

void setRateText(const std::wstring& text) {
  const HWND rate = classicControl(IDC_RATE);
  // Progress reports between samples repeat the same line, so the text is set only when it
  // changes.
  if (rate && readWindowText(rate) != text) SetWindowTextW(rate, text.c_str());
}

void setBusy(bool busy) {
  for (const int id : kBusyControls) {
    if (const HWND control = classicControl(id))
      EnableWindow(control, enabledWhenBusy(id, busy, appState().footer) ? TRUE : FALSE);
  }
}

std::wstring readWindowText(HWND control) {
  wchar_t buffer[4096] = {};
  // At most 4095 characters are read. A zero or negative length gives an empty string.
  const int length = GetWindowTextW(control, buffer, 4096);
  return std::wstring(buffer, length > 0 ? static_cast<size_t>(length) : 0);
}

}  // namespace korvan
