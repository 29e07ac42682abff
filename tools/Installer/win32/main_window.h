// The main window: its class, creation in the mode's shape, the two outcomes
// of the page host (shown as page, or turned into the classic window) and
// the window procedure.
#pragma once

#include <windows.h>

#include <string>

#include "window_geometry.h"

namespace korvan {

extern const wchar_t kMainWindowClass[];
extern const wchar_t kMainWindowTitle[];

void registerMainWindowClass(HINSTANCE instance);

// Creates the main window hidden, sized and centred for the mode's first
// shape, and stores it as AppState.mainWindow. `showCommand` is the one the
// window is later shown with.
HWND createMainWindow(HINSTANCE instance, int showCommand);

// Configured modes: rounded corners, the page host started on the page
// resource; the host's outcome shows the window one way or the other.
void startPageHost(HINSTANCE instance);

// The page host's callbacks.
void showMainWindow();
void fallBackToClassic(const std::wstring& message);

// Page messages reach the bridge through the window procedure, never inside
// the runtime's event: a command may run a modal loop (the folder dialog),
// which the runtime does not support inside its event handlers. lParam is a
// std::wstring* the receiver owns; order is kept by the thread's queue.
constexpr UINT WM_APP_WEB_MESSAGE = 0x8010;
void postWebMessage(const std::wstring& text);

// A job has started and not yet reported its end.
bool installJobRunning();

// Outer rectangle of a frame on the primary screen, the borders measured by
// the system for the frame's style.
WindowRectangle placementOnPrimaryScreen(const WindowFrame& frame);

LRESULT CALLBACK mainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace korvan
