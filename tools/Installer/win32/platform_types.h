// Window-system handle types of the Windows build.
#pragma once

#include <windows.h>

namespace korvan {
using WindowHandle = HWND;
using FontHandle = HFONT;
}  // namespace korvan
