#include "tests/support/platform.h"

#include <signal.h>
#include <sys/resource.h>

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

}  // namespace korvan::test
