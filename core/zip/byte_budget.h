// The bytes extraction holds in memory at once, inflated and not yet
// written: each entry decoded in memory is charged before it is decoded and
// released once written. One charge always fits when nothing is held, so an
// entry larger than the budget still goes through (alone). Whoever holds a
// charge only decodes and writes, so waiting always ends.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>

namespace korvan {

class ByteBudget {
 public:
  // `held`, when given, is told the total held after each charge: the
  // tests' record of the largest.
  explicit ByteBudget(uint64_t budget, std::function<void(uint64_t held)> held = {})
      : budget_(budget), held_(std::move(held)) {}

  uint64_t budget() const { return budget_; }

  // Waits until `bytes` more fit, then charges them.
  void charge(uint64_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return charged_ == 0 || charged_ + bytes <= budget_; });
    charged_ += bytes;
    if (held_) held_(charged_);
  }
  void release(uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    charged_ -= bytes;
    room_.notify_all();
  }

 private:
  const uint64_t budget_;
  const std::function<void(uint64_t)> held_;
  std::mutex mutex_;
  std::condition_variable room_;
  uint64_t charged_ = 0;
};

}  // namespace korvan
