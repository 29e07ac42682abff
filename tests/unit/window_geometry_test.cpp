// Style, size and centred placement of the main window for every mode and
// shape, on ordinary and on too-small screens.
#include <gtest/gtest.h>

#include "window_geometry.h"

namespace korvan {
namespace {

using M = InstallMode;
using S = WindowShape;

// Borders of a fixed-size captioned window at 96 DPI on Windows 10.
constexpr FrameInsets kWin10{3, 26, 3, 3};
constexpr FrameInsets kNone{};

TEST(WindowGeometry, StyleSizeAndPlacementPerModeAndShape) {
  struct Case {
    M mode;
    S shape;
    FrameInsets insets;
    int screenW, screenH;
    uint32_t style;
    WindowRectangle expected;
  };
  const Case cases[] = {
      // The notice and the fallback are sized by their client area.
      {M::Unconfigured, S::Notice, kWin10, 1920, 1080, 0x00CA0000, {712, 415, 496, 249}},
      {M::Offline, S::Classic, kWin10, 1920, 1080, 0x00CA0000, {712, 285, 496, 509}},
      {M::Online, S::Classic, kWin10, 1920, 1080, 0x00CA0000, {712, 240, 496, 599}},
      {M::Unconfigured, S::Notice, kNone, 1024, 768, 0x00CA0000, {267, 274, 490, 220}},
      // The page window's size is the whole window: borders do not add up.
      {M::Offline, S::Page, kWin10, 1920, 1080, 0x80000000, {700, 307, 520, 465}},
      {M::Online, S::Page, kWin10, 1920, 1080, 0x80000000, {700, 245, 520, 590}},
      // Odd differences: halves truncate toward zero, also when negative.
      {M::Offline, S::Page, kNone, 1023, 766, 0x80000000, {251, 150, 520, 465}},
      {M::Offline, S::Page, kNone, 519, 464, 0x80000000, {0, 0, 520, 465}},
      {M::Offline, S::Page, kNone, 517, 462, 0x80000000, {-1, -1, 520, 465}},
      // A screen smaller than the window: negative coordinates, no clamping.
      {M::Online, S::Page, kNone, 400, 300, 0x80000000, {-60, -145, 520, 590}},
      {M::Online, S::Classic, kWin10, 400, 300, 0x00CA0000, {-48, -149, 496, 599}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE("row " + std::to_string(i));
    const WindowFrame frame = windowFrame(c.mode, c.shape);
    EXPECT_EQ(frame.style, c.style);
    const WindowRectangle r = placeWindow(frame, c.insets, c.screenW, c.screenH);
    EXPECT_EQ(r.x, c.expected.x);
    EXPECT_EQ(r.y, c.expected.y);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
  }
}

TEST(WindowGeometry, CaptionedStyleHasNoMaximiseBoxAndNoSizingBorder) {
  const uint32_t style = windowFrame(M::Offline, S::Classic).style;
  EXPECT_EQ(style & 0x00010000u, 0u);  // WS_MAXIMIZEBOX
  EXPECT_EQ(style & 0x00040000u, 0u);  // WS_THICKFRAME
  EXPECT_EQ(style & 0x10000000u, 0u);  // created hidden: no WS_VISIBLE
  EXPECT_EQ(windowFrame(M::Online, S::Page).style & 0x10000000u, 0u);
}

TEST(WindowGeometry, ShapeAtStartFollowsTheMode) {
  EXPECT_EQ(initialShape(M::Unconfigured), S::Notice);
  EXPECT_EQ(initialShape(M::Offline), S::Page);
  EXPECT_EQ(initialShape(M::Online), S::Page);
}

}  // namespace
}  // namespace korvan
