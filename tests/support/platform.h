// Facts about where the tests run.
#pragma once

#include <cstdint>
#include <string>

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

// While it lives, a fresh volume of `mebibytes` mounted at the existing
// empty folder `path` (natively as root: a tmpfs), so that a disk really
// fills. active() is false where none can be mounted (not root, no mount
// rights, Windows); the test then skips.
class SmallVolume {
 public:
  SmallVolume(const std::wstring& path, unsigned mebibytes);
  ~SmallVolume();
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;
  bool active() const { return active_; }

 private:
  std::string path_;
  bool active_ = false;
};

}  // namespace korvan::test
