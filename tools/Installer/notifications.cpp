/*
 * Each post writes its diagnostics line first, then posts to the window. Log and status share one
 * message, with wParam 0 for a log line and 1 for a status. Every payload is a heap copy:
 * postOwned deletes it when the post fails, and otherwise leaves it to the message's receiver.
 * Plain progress carries no payload.
 */
#include "notifications.h"

#include "diagnostics.h"
#include "notifications_platform.h"

namespace korvan {

namespace {
// A post that goes nowhere (no window, or refused) would strand the copy:
// free it rather than lose it.
template <typename T>
void postOwned(unsigned message, uintptr_t wParam, T* payload) {
  if (!postToWindow(message, wParam, reinterpret_cast<intptr_t>(payload))) delete payload;
}
}  // namespace

void postLog(const Message& line) {
  diagJobLine(line.text());
  postOwned(WM_APP_LOG_OR_STATUS, 0, new Message(line));
}
void postStatus(const Message& text) {
  diagJobStage(text.text());
  postOwned(WM_APP_LOG_OR_STATUS, 1, new Message(text));
}
void postProgress(int percent) {
  // The percent passes through intptr_t, so a negative value keeps its sign when the receiver
  // converts it back.
  postToWindow(WM_APP_PROGRESS, static_cast<uintptr_t>(static_cast<intptr_t>(percent)), 0);
}
void postProgress(int percent, const TransferFigures& figures) {
  postOwned(WM_APP_PROGRESS, static_cast<uintptr_t>(static_cast<intptr_t>(percent)),
            new TransferFigures(figures));
}
void postPauseState(unsigned now, unsigned before) {
  postToWindow(WM_APP_PAUSE, now, static_cast<intptr_t>(before));
}
void postDone(const InstallResult& result) {
  diagJobResult(result);
  postOwned(WM_APP_DONE, 0, new InstallResult(result));
}

}  // namespace korvan
