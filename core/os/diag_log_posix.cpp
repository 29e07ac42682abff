/*
 * Implements the log's system calls with POSIX file descriptors. Each function saves errno on
 * entry and restores it on return through KeepErrno, so the caller's own error report survives
 * logging.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include "core/os/diag_log_platform.h"
#include "core/os/text.h"

namespace korvan::diag {

namespace {
class KeepErrno {
 public:
  KeepErrno() : saved_(errno) {}
  ~KeepErrno() { errno = saved_; }

 private:
  int saved_;
};
}  // namespace

intptr_t openLog(const std::wstring& path) {
  const KeepErrno keep;
  // Exclusive: the temporary folder is shared, and a name planted there
  // must not lead the log anywhere else.
  const std::string p = wideToUtf8(path);
  // O_EXCL with O_CREAT fails if anything already has the name, O_NOFOLLOW refuses a link, and
  // mode 0600 limits the file to its owner.
  const int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  return fd < 0 ? kNoLog : fd;
}

bool writeLog(intptr_t log, const char* data, size_t size) {
  const KeepErrno keep;
  while (size > 0) {
    const ssize_t done = ::write(static_cast<int>(log), data, size);
    // A write interrupted by a signal is retried. A zero-byte write counts as a failure, so the
    // loop cannot spin.
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    data += done;
    size -= static_cast<size_t>(done);
  }
  return true;
}

void closeLog(intptr_t log) {
  const KeepErrno keep;
  ::close(static_cast<int>(log));
}

void renameOver(const std::wstring& from, const std::wstring& to) {
  const KeepErrno keep;
  ::rename(wideToUtf8(from).c_str(), wideToUtf8(to).c_str());
}

UtcTime utcNow() {
  const KeepErrno keep;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  gmtime_r(&now.tv_sec, &parts);
  const auto u = [](long v) { return static_cast<unsigned>(v); };
  // tm_year counts from 1900 and tm_mon from 0. Nanoseconds divided by a million give milliseconds
  // from 0 to 999.
  return {u(parts.tm_year + 1900), u(parts.tm_mon + 1), u(parts.tm_mday), u(parts.tm_hour),
          u(parts.tm_min),         u(parts.tm_sec),     u(now.tv_nsec / 1000000)};
}

}  // namespace korvan::diag
