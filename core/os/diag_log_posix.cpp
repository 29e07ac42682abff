#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>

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
  const int fd = ::open(p.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  return fd < 0 ? kNoLog : fd;
}

bool writeLog(intptr_t log, const char* data, size_t size) {
  const KeepErrno keep;
  while (size > 0) {
    const ssize_t done = ::write(static_cast<int>(log), data, size);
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

std::string utcTimestamp() {
  const KeepErrno keep;
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm parts{};
  gmtime_r(&now.tv_sec, &parts);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<int>(now.tv_nsec / 1000000));
  return text;
}

}  // namespace korvan::diag
