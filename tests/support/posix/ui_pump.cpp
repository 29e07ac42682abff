#include "tests/support/ui_pump.h"

#include "app_state.h"
#include "notifications.h"
#include "ui_queue.h"

namespace korvan::test {

struct UiPump::Impl {
  UiQueue queue;
};

namespace {
Event decode(const PostedMessage& m) {
  switch (m.message) {
    case WM_APP_LOG_OR_STATUS: {
      std::unique_ptr<Message> line(reinterpret_cast<Message*>(m.lParam));
      return Event::posted(m.wParam == 1 ? Event::Status : Event::Log, false, std::move(*line));
    }
    case WM_APP_PROGRESS:
      return Event::progress(static_cast<int>(static_cast<intptr_t>(m.wParam)));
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
  while (impl_->queue.tryPop(&m)) decode(m);
}

std::optional<Event> UiPump::next(std::chrono::milliseconds timeout) {
  PostedMessage m;
  if (!impl_->queue.waitPop(&m, timeout)) return std::nullopt;
  return decode(m);
}

}  // namespace korvan::test
