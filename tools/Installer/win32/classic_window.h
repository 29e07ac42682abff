// The classic window on Win32: the controls of the notice or of the fallback
// installer, and the operations the window procedure applies to them.
#pragma once

#include <windows.h>

#include <string>

namespace korvan {

// Creates the message font and every control for AppState.mode on `window`.
// Runs from WM_CREATE (unconfigured), before AppState.mainWindow is set.
void buildClassicLayout(HWND window);

// Control factories: each makes one child and gives it AppState.uiFont.
HWND createLabel(HWND parent, const wchar_t* text, int x, int y, int w, int h);
HWND createEdit(HWND parent, int id, int x, int y, int w, int h, DWORD style, const wchar_t* text);
HWND createButton(HWND parent, int id, const wchar_t* text, int x, int y, int w, int h,
                  DWORD style);
HWND createGroupBox(HWND parent, const wchar_t* text, int x, int y, int w, int h);

// A classic control by id (100..105); null when this layout has none.
HWND classicControl(int id);

// Adds a line to the log, shows the whole log and scrolls to its end.
void appendLog(const std::wstring& line);
// The speed and time left line; unchanged text is not set again (a download
// reports every block).
void setRateText(const std::wstring& text);
// Disables the inputs during a run; afterwards the sound box comes back only
// when the package has a sound archive.
void setBusy(bool busy);
// A control's text, at most 4095 units.
std::wstring readWindowText(HWND control);

}  // namespace korvan
