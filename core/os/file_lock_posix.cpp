#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/os/file_lock.h"
#include "core/os/text.h"

namespace korvan {

namespace {

// An advisory lock (flock) on the open file, and the name still names that
// file: a holder may have deleted it between our open and our lock.
enum class Lock { Taken, Held, Failed, Moved };
Lock lockNamedFile(int fd, const std::string& path) {
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? Lock::Held : Lock::Failed;
  struct stat open, named;
  if (::fstat(fd, &open) != 0) return Lock::Failed;
  if (::lstat(path.c_str(), &named) != 0 || open.st_dev != named.st_dev ||
      open.st_ino != named.st_ino)
    return Lock::Moved;
  return Lock::Taken;
}

constexpr int kTries = 8;

}  // namespace

void FileLock::closeHandle(intptr_t handle) { ::close(static_cast<int>(handle)); }

void FileLock::release() {
  // Deleted while still locked, so no one else can take the name's old file.
  if (taken_ && !deleteOnRelease_.empty()) ::unlink(wideToUtf8(deleteOnRelease_).c_str());
  deleteOnRelease_.clear();
  taken_ = false;
  handle_.reset();
}

FileLock FileLock::lockFile(const std::wstring& path, Outcome* outcome) {
  *outcome = Outcome::Failed;
  const std::string p = wideToUtf8(path);
  if (p.empty()) return {};
  for (int attempt = 0; attempt < kTries; ++attempt) {
    const int fd = ::open(p.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) return {};
    const Lock lock = lockNamedFile(fd, p);
    if (lock == Lock::Taken) {
      FileLock out;
      out.handle_.reset(fd);
      out.deleteOnRelease_ = path;
      out.taken_ = true;
      *outcome = Outcome::Taken;
      return out;
    }
    ::close(fd);
    if (lock == Lock::Held) *outcome = Outcome::Held;
    if (lock != Lock::Moved) return {};
  }
  return {};
}

FileLock FileLock::holdFile(const std::wstring& path) {
  const std::string p = wideToUtf8(path);
  if (p.empty()) return {};
  const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return {};
  if (lockNamedFile(fd, p) != Lock::Taken) {
    ::close(fd);
    return {};
  }
  FileLock out;
  out.handle_.reset(fd);
  out.taken_ = true;
  return out;
}

bool deleteUnlessHeld(const std::wstring& path) {
  const std::string p = wideToUtf8(path);
  if (p.empty()) return false;
  const int fd = ::open(p.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // A link in its place holds nothing: the link itself goes, never its target.
  if (fd < 0) return errno == ELOOP && ::unlink(p.c_str()) == 0;
  const bool gone = lockNamedFile(fd, p) == Lock::Taken && ::unlink(p.c_str()) == 0;
  ::close(fd);
  return gone;
}

}  // namespace korvan
