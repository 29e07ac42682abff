#include "tests/support/platform.h"

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include "core/os/text.h"

namespace korvan::test {

bool underWine() { return false; }

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  rlimit limit;
  if (::getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  saved_ = limit.rlim_cur;
  limit.rlim_cur = bytes;
  ::signal(SIGXFSZ, SIG_IGN);  // a failed write (EFBIG) rather than the end of the process
  active_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
  if (!active_) return;
  rlimit limit;
  ::getrlimit(RLIMIT_FSIZE, &limit);
  limit.rlim_cur = saved_;
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

SmallVolume::SmallVolume(const std::wstring& path, unsigned mebibytes) : path_(wideToUtf8(path)) {
  if (::geteuid() != 0) return;
  const std::string options = "size=" + std::to_string(mebibytes) + "m";
  active_ = ::mount("tmpfs", path_.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallVolume::~SmallVolume() {
  // Lazily: a file a failed test left open must not keep the mount.
  if (active_) ::umount2(path_.c_str(), MNT_DETACH);
}

}  // namespace korvan::test
