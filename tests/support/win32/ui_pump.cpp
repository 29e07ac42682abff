/*
 * Receives what the job posts on a hidden message-only window whose procedure turns each message
 * into an Event, taking ownership of its heap payload. The constructor stores the Impl pointer in
 * the window's user data and publishes the window as appState().mainWindow. next() pumps the
 * thread's messages until an Event is queued or its deadline passes, while pause changes and
 * progress figures are kept aside in Impl. The destructor unpublishes the window first, then
 * dispatches what is still queued for it so those payloads are freed.
 */
#include <windows.h>

#include <deque>
#include <memory>
#include <vector>

#include "tests/support/ui_pump.h"
#include "app_state.h"
#include "notifications.h"

namespace korvan::test {

struct UiPump::Impl {
  HWND window = nullptr;
  std::deque<Event> received;
  std::vector<unsigned> pauses;
  std::optional<TransferFigures> figures;
};

namespace {
LRESULT CALLBACK pumpProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  // Null until the constructor's SetWindowLongPtrW, so messages sent during CreateWindowExW fall
  // through to DefWindowProcW.
  auto* impl = reinterpret_cast<UiPump::Impl*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (impl && msg == WM_APP_LOG_OR_STATUS) {
    // A null payload is dropped with no event.
    if (!lParam) return 0;
    std::unique_ptr<Message> line(reinterpret_cast<Message*>(lParam));
    impl->received.push_back(
        Event::posted(wParam == 1 ? Event::Status : Event::Log, false, std::move(*line)));
    return 0;
  }
  if (impl && msg == WM_APP_PROGRESS) {
    // The figures are optional: a null lParam still yields a progress event and keeps the last
    // figures.
    std::unique_ptr<TransferFigures> figures(reinterpret_cast<TransferFigures*>(lParam));
    if (figures) impl->figures = *figures;
    impl->received.push_back(Event::progress(static_cast<int>(wParam)));
    return 0;
  }
  if (impl && msg == WM_APP_PAUSE) {
    impl->pauses.push_back(static_cast<unsigned>(wParam));
    return 0;
  }
  if (impl && msg == WM_APP_DONE) {
    if (!lParam) return 0;
    std::unique_ptr<InstallResult> r(reinterpret_cast<InstallResult*>(lParam));
    impl->received.push_back(Event::posted(Event::Done, r->ok, std::move(r->message)));
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}
}  // namespace

UiPump::UiPump() : impl_(std::make_unique<Impl>()) {
  static const wchar_t* kClass = L"KorvanTestPump";
  WNDCLASSW wc{};
  wc.lpfnWndProc = pumpProc;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = kClass;
  RegisterClassW(&wc);  // a second registration fails harmlessly
  impl_->window = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                  wc.hInstance, nullptr);
  SetWindowLongPtrW(impl_->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(impl_.get()));
  appState().mainWindow = impl_->window;
}

UiPump::~UiPump() {
  appState().mainWindow = nullptr;
  MSG msg;
  while (PeekMessageW(&msg, impl_->window, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  DestroyWindow(impl_->window);
}

std::optional<Event> UiPump::next(std::chrono::milliseconds timeout) {
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(timeout.count());
  while (impl_->received.empty()) {
    MSG msg;
    // A null window peeks every message of the thread, so other windows' messages are dispatched
    // too.
    if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      DispatchMessageW(&msg);
      continue;
    }
    const ULONGLONG now = GetTickCount64();
    if (now >= deadline) return std::nullopt;
    // Sleeps until any input arrives or the remaining time ends, then the loop peeks again.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(deadline - now), QS_ALLINPUT);
  }
  // One event per call; events already queued return at once without pumping.
  Event e = impl_->received.front();
  impl_->received.pop_front();
  return e;
}

const std::vector<unsigned>& UiPump::pauseStates() const { return impl_->pauses; }
const std::optional<TransferFigures>& UiPump::figures() const { return impl_->figures; }

}  // namespace korvan::test
