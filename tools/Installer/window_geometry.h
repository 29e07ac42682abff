// Style and placement of the main window as plain arithmetic: which shape the
// window has in which mode, how big it is, and where it sits on the screen.
// The window calls (AdjustWindowRectEx, screen metrics) stay in the Win32
// shell, which feeds their results in.
#pragma once

#include <cstdint>

#include "app_state.h"

namespace korvan {

// Window styles as Win32 spells them, so the arithmetic needs no <windows.h>.
constexpr uint32_t kStylePopup = 0x80000000;      // WS_POPUP
constexpr uint32_t kStyleCaption = 0x00C00000;    // WS_CAPTION
constexpr uint32_t kStyleSysMenu = 0x00080000;    // WS_SYSMENU
constexpr uint32_t kStyleMinimizeBox = 0x00020000;  // WS_MINIMIZEBOX
// Caption, close box and minimise box; no maximise box, no sizing border.
constexpr uint32_t kCaptionedStyle = kStyleCaption | kStyleSysMenu | kStyleMinimizeBox;

enum class WindowShape {
  Notice,   // unconfigured: a small captioned window with the notice
  Page,     // configured: borderless, filled by the installer page
  Classic,  // configured, after the page host failed: captioned, classic controls
};

// The shape the window starts in.
WindowShape initialShape(InstallMode mode);

struct WindowFrame {
  uint32_t style = 0;
  int width = 0, height = 0;
  bool sizeIsClientArea = false;  // else the size is the whole window
};

WindowFrame windowFrame(InstallMode mode, WindowShape shape);

// How far the window's outer edges lie outside its client area, as
// AdjustWindowRectEx reports them for the frame's style.
struct FrameInsets {
  int left = 0, top = 0, right = 0, bottom = 0;
};

struct WindowRectangle {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowRectangle&) const = default;
};

// Outer rectangle centred on a screen of the given size. Integer halves
// truncate toward zero and nothing clamps: a screen smaller than the window
// gives negative coordinates. Insets count only for client-area sizes.
WindowRectangle placeWindow(const WindowFrame& frame, const FrameInsets& insets, int screenWidth,
                            int screenHeight);

}  // namespace korvan
