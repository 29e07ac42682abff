/*
 * Job reports go onto the UiQueue at AppState.mainWindow; without one the caller keeps the
 * payload.
 */
#include "app_state.h"
#include "notifications_platform.h"
#include "ui_queue.h"

namespace korvan {

bool postToWindow(unsigned message, uintptr_t wParam, intptr_t lParam) {
  auto* queue = appState().mainWindow;
  if (!queue) return false;
  queue->post({message, wParam, lParam});
  return true;
}

}  // namespace korvan
