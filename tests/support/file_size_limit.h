// A disk that fills up after a given number of bytes, for this process:
// writes past the limit fail (RLIMIT_FSIZE, its signal ignored) while the
// object lives. Inactive where the platform has no such limit.
#pragma once

#include <cstdint>

namespace korvan::test {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

  bool active() const { return active_; }

 private:
  bool active_ = false;
  uint64_t saved_[2] = {};
};

}  // namespace korvan::test
