// The one platform call behind the job's reports: hand a message to the UI
// thread of AppState.mainWindow. False when there is no window or the post
// was refused; the caller then still owns what lParam points at.
#pragma once

#include <cstdint>

namespace korvan {

bool postToWindow(unsigned message, uintptr_t wParam, intptr_t lParam);

}  // namespace korvan
