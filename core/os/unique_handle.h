// One owner per handle of any kind (a module, a WinHTTP handle, a registry
// key, a shell allocation, a curl easy handle...): a move-only value that
// closes it once. `Close` is a stateless callable taking the handle; `Empty`
// is the value that owns nothing. Windows' closers keep the thread's last
// error (core/os/unique_handle_win32.h), so cleanup never hides the failure a
// caller is about to report.
#pragma once

#include <utility>

namespace korvan {

template <typename T, typename Close, T Empty = T{}>
class UniqueHandle {
 public:
  UniqueHandle() = default;
  explicit UniqueHandle(T value) : value_(value) {}
  ~UniqueHandle() { reset(); }
  UniqueHandle(UniqueHandle&& other) noexcept : value_(other.release()) {}
  UniqueHandle& operator=(UniqueHandle&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueHandle(const UniqueHandle&) = delete;
  UniqueHandle& operator=(const UniqueHandle&) = delete;

  T get() const { return value_; }
  explicit operator bool() const { return value_ != Empty; }

  // Closes what it owns, then owns `value`.
  void reset(T value = Empty) {
    T old = std::exchange(value_, value);
    if (old != Empty) Close{}(old);
  }
  // Hands the handle over without closing it.
  [[nodiscard]] T release() { return std::exchange(value_, Empty); }
  // For out parameters: closes what it owns first.
  T* put() {
    reset();
    return &value_;
  }

 private:
  T value_ = Empty;
};

}  // namespace korvan
