// Without a window system the "window" that job reports are posted to is a
// UiQueue (notifications.h); fonts do not exist.
#pragma once

namespace korvan {
using WindowHandle = void*;
using FontHandle = void*;
}  // namespace korvan
