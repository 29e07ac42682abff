// The hand-over from the extraction thread to the writer threads: items
// wait in handing order, and what they hold is bounded by a byte budget
// (one item always fits when nothing else is charged, however large). Once
// refused, after a failure, waiting for room ends and nothing more is let in.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace korvan {

template <typename Item>
class HandoverQueue {
 public:
  explicit HandoverQueue(size_t budget) : budget_(budget) {}

  // Waits until `bytes` more would fit; false once refused.
  bool waitForRoom(size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    return roomLocked(lock, bytes);
  }
  // The same, then charges them; the caller releases them once its item is
  // done with.
  bool charge(size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!roomLocked(lock, bytes)) return false;
    charged_ += bytes;
    return true;
  }
  void release(size_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    charged_ -= bytes;
    room_.notify_all();
  }
  void refuse() {
    std::lock_guard<std::mutex> lock(mutex_);
    refused_ = true;
    room_.notify_all();
  }

  void push(Item item) {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(std::move(item));
    ready_.notify_one();
  }
  // The oldest item, waiting for one; false once closed and empty.
  bool pop(Item* out) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return closed_ || !items_.empty(); });
    if (items_.empty()) return false;
    *out = std::move(items_.front());
    items_.pop_front();
    return true;
  }
  // No more items will come: pop returns false once the queue is empty.
  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    ready_.notify_all();
  }

 private:
  bool roomLocked(std::unique_lock<std::mutex>& lock, size_t bytes) {
    room_.wait(lock, [&] { return refused_ || charged_ == 0 || charged_ + bytes <= budget_; });
    return !refused_;
  }

  const size_t budget_;
  std::mutex mutex_;
  std::condition_variable room_, ready_;
  std::deque<Item> items_;
  size_t charged_ = 0;
  bool refused_ = false;
  bool closed_ = false;
};

}  // namespace korvan
