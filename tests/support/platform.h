// Facts about where the tests run.
#pragma once

#include <cstdint>

namespace korvan::test {

// True when the Windows build runs under Wine rather than Windows.
bool underWine();

// While it lives, files this process writes cannot grow past `bytes`, as
// on a full disk (natively: RLIMIT_FSIZE, the signal ignored). active() is
// false where there is no such limit (Windows).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(uint64_t bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool active() const { return active_; }

 private:
  bool active_ = false;
  uint64_t saved_ = 0;
};

}  // namespace korvan::test
