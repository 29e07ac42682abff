// Without a window system the "window" that job reports are posted to is a
// UiQueue (ui_queue.h); controls and fonts do not exist.
#pragma once

namespace korvan {
class UiQueue;
using WindowHandle = UiQueue*;
using FontHandle = void*;
}  // namespace korvan
