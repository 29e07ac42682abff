/*
 * Maps an install mode and window shape to a frame of style and size, then centres that frame's
 * outer rectangle on a screen. Sizes marked as client area are first grown by the insets the
 * caller measured.
 */
#include "window_geometry.h"

namespace korvan {

WindowShape initialShape(InstallMode mode) {
  return mode == InstallMode::Unconfigured ? WindowShape::Notice : WindowShape::Page;
}

WindowFrame windowFrame(InstallMode mode, WindowShape shape) {
  switch (shape) {
    case WindowShape::Notice:
      return {kCaptionedStyle, 490, 220, true};
    case WindowShape::Page:
      return {kStylePopup, 520, mode == InstallMode::Online ? 590 : 465, false};
    case WindowShape::Classic:
      return {kCaptionedStyle, 490, mode == InstallMode::Offline ? 480 : 570, true};
  }
  return {};
}

WindowRectangle placeWindow(const WindowFrame& frame, const FrameInsets& insets, int screenWidth,
                            int screenHeight) {
  WindowRectangle r{0, 0, frame.width, frame.height};
  // Example: Classic in Offline mode is 490x480 of client area. Insets of 3, 26, 3 and 3 give
  // 496x509, which on a 1920x1080 screen sits at x 712 and y 285, the half of 571 truncated.
  if (frame.sizeIsClientArea) {
    r.width += insets.left + insets.right;
    r.height += insets.top + insets.bottom;
  }
  // C++ integer division truncates toward zero, as the placement requires.
  r.x = (screenWidth - r.width) / 2;
  r.y = (screenHeight - r.height) / 2;
  return r;
}

}  // namespace korvan
