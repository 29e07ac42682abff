#include "app_state.h"
#include "diagnostics.h"
#include "notifications.h"
#include "ui_queue.h"

namespace korvan {

namespace {
// Posting with no window goes nowhere; the copy is freed rather than lost.
template <typename T>
void postOwned(unsigned message, uintptr_t wParam, T* payload) {
  auto* queue = appState().mainWindow;
  if (!queue) {
    delete payload;
    return;
  }
  queue->post({message, wParam, reinterpret_cast<intptr_t>(payload)});
}
}  // namespace

void postLog(const std::wstring& line) {
  diagJobLine(line);
  postOwned(WM_APP_LOG_OR_STATUS, 0, new std::wstring(line));
}
void postStatus(const std::wstring& text) {
  diagJobStage(text);
  postOwned(WM_APP_LOG_OR_STATUS, 1, new std::wstring(text));
}
void postProgress(int percent) {
  if (auto* queue = appState().mainWindow)
    queue->post({WM_APP_PROGRESS, static_cast<uintptr_t>(static_cast<intptr_t>(percent)), 0});
}
void postDone(const InstallResult& result) {
  diagJobResult(result);
  postOwned(WM_APP_DONE, 0, new InstallResult(result));
}

}  // namespace korvan
