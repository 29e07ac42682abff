// The stand-in for a window's message queue where there is no window system:
// a thread-safe FIFO that the UI thread (a test, the bridge harness) drains in
// posting order. `AppState.mainWindow` points at one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace korvan {

struct PostedMessage {
  unsigned message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
};

class UiQueue {
 public:
  void post(const PostedMessage& m) {
    bool wasEmpty;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      wasEmpty = queue_.empty();
      queue_.push_back(m);
      if (queue_.size() > highWater_) highWater_ = queue_.size();
    }
    // The receiver only ever waits on an empty queue: waking it for every
    // post of a busy job would cost a context switch per report.
    if (wasEmpty) ready_.notify_one();
  }
  bool tryPop(PostedMessage* out) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_.empty()) return false;
    *out = queue_.front();
    queue_.pop_front();
    return true;
  }
  // Waits up to `timeout` for a message; false when none came.
  bool waitPop(PostedMessage* out, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!ready_.wait_for(lock, timeout, [this] { return !queue_.empty(); })) return false;
    *out = queue_.front();
    queue_.pop_front();
    return true;
  }
  size_t highWater() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return highWater_;
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<PostedMessage> queue_;
  size_t highWater_ = 0;
};

}  // namespace korvan
