/*
 * Stands in for the application's main window in tests: the constructor makes its UiQueue the
 * app's main window, so that messages posted for the UI land here. next() waits for messages and
 * turns them into Events; pause changes are not returned but collected in order, and the figures
 * carried by progress messages overwrite the last ones kept. Each message owns a heap object in
 * lParam, which decode() takes over and frees.
 */
#include "tests/support/ui_pump.h"

#include <algorithm>
#include <memory>

#include "app_state.h"
#include "notifications.h"
#include "ui_queue.h"

namespace korvan::test {

struct UiPump::Impl {
  UiQueue queue;
  std::vector<unsigned> pauses;
  std::optional<TransferFigures> figures;
};

namespace {
// Nothing for a change of the pause state (kept in `impl`).
std::optional<Event> decode(const PostedMessage& m, UiPump::Impl& impl) {
  switch (m.message) {
    case WM_APP_LOG_OR_STATUS: {
      std::unique_ptr<Message> line(reinterpret_cast<Message*>(m.lParam));
      // A wParam of 1 marks a status line; anything else is a log line.
      return Event::posted(m.wParam == 1 ? Event::Status : Event::Log, false, std::move(*line));
    }
    case WM_APP_PROGRESS: {
      std::unique_ptr<TransferFigures> figures(reinterpret_cast<TransferFigures*>(m.lParam));
      // A progress message without figures leaves the previous ones in place.
      if (figures) impl.figures = *figures;
      return Event::progress(static_cast<int>(static_cast<intptr_t>(m.wParam)));
    }
    case WM_APP_PAUSE:
      impl.pauses.push_back(static_cast<unsigned>(m.wParam));
      return std::nullopt;
    // Any other message is read as the end of an install carrying an InstallResult.
    default: {
      std::unique_ptr<InstallResult> r(reinterpret_cast<InstallResult*>(m.lParam));
      return Event::posted(Event::Done, r->ok, std::move(r->message));
    }
  }
}
}  // namespace

UiPump::UiPump() : impl_(std::make_unique<Impl>()) { appState().mainWindow = &impl_->queue; }

UiPump::~UiPump() {
  appState().mainWindow = nullptr;
  PostedMessage m;
  while (impl_->queue.tryPop(&m)) decode(m, *impl_);
}

std::optional<Event> UiPump::next(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    PostedMessage m;
    // The time left is clamped at zero; a pause message uses up some of it, and the loop keeps
    // waiting until a decodable event or the deadline.
    if (!impl_->queue.waitPop(&m, std::max(left, std::chrono::milliseconds(0))))
      return std::nullopt;
    if (auto e = decode(m, *impl_)) return e;
  }
}

const std::vector<unsigned>& UiPump::pauseStates() const { return impl_->pauses; }
const std::optional<TransferFigures>& UiPump::figures() const { return impl_->figures; }

}  // namespace korvan::test
