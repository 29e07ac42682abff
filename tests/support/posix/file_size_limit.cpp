#include "tests/support/file_size_limit.h"

#include <signal.h>
#include <sys/resource.h>

namespace korvan::test {

FileSizeLimit::FileSizeLimit(uint64_t bytes) {
  rlimit old{};
  if (getrlimit(RLIMIT_FSIZE, &old) != 0) return;
  // A write past the limit then fails with EFBIG instead of killing us.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limited = old;
  limited.rlim_cur = static_cast<rlim_t>(bytes);
  if (setrlimit(RLIMIT_FSIZE, &limited) != 0) return;
  saved_[0] = old.rlim_cur;
  saved_[1] = old.rlim_max;
  active_ = true;
}

FileSizeLimit::~FileSizeLimit() {
  if (!active_) return;
  rlimit old{};
  old.rlim_cur = static_cast<rlim_t>(saved_[0]);
  old.rlim_max = static_cast<rlim_t>(saved_[1]);
  setrlimit(RLIMIT_FSIZE, &old);
  signal(SIGXFSZ, SIG_DFL);
}

}  // namespace korvan::test
