// The stand-in for a window's message queue where there is no window system:
// a thread-safe FIFO that the UI thread (a test, the bridge harness) drains in
// posting order. `AppState.mainWindow` points at one.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

namespace korvan {

struct PostedMessage {
  unsigned message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

class UiQueue {
 public:
  void post(const PostedMessage& m) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(m);
    size_.store(queue_.size(), std::memory_order_release);
    if (queue_.size() > highWater_) highWater_ = queue_.size();
    // Only a receiver asleep on the condition needs the (costly) wake-up. It
    // is signalled under the lock: the receiver may destroy the queue as soon
    // as it has the final message, and must not find us still in notify.
    if (sleepers_ > 0) ready_.notify_one();
  }
  bool tryPop(PostedMessage* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    return popLocked(out);
  }
  // Waits up to `timeout` for a message; false when none came.
  bool waitPop(PostedMessage* out, std::chrono::milliseconds timeout) {
    // A busy job posts again within microseconds: look for a short while
    // before sleeping, so that neither thread pays a futex round trip and a
    // context switch per report.
    for (int i = 0; i < kSpins && size_.load(std::memory_order_acquire) == 0; ++i)
      std::this_thread::yield();
    std::unique_lock<std::mutex> lock(mutex_);
    if (queue_.empty()) {
      ++sleepers_;
      const bool got = ready_.wait_for(lock, timeout, [this] { return !queue_.empty(); });
      --sleepers_;
      if (!got) return false;
    }
    return popLocked(out);
  }
  size_t highWater() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return highWater_;
  }

 private:
  static constexpr int kSpins = 200;

  bool popLocked(PostedMessage* out) {
    if (queue_.empty()) return false;
    *out = queue_.front();
    queue_.pop_front();
    size_.store(queue_.size(), std::memory_order_release);
    return true;
  }

  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<PostedMessage> queue_;
  std::atomic<size_t> size_{0};
  int sleepers_ = 0;
  size_t highWater_ = 0;
};

}  // namespace korvan
