/*
 * Move assignment shared by both platforms: drops whatever this object holds first, then takes the
 * other's handle, name and flag.
 */
#include <utility>

#include "core/os/file_lock.h"

namespace korvan {

FileLock& FileLock::operator=(FileLock&& other) noexcept {
  if (this != &other) {
    release();
    handle_ = std::move(other.handle_);
    deleteOnRelease_ = std::move(other.deleteOnRelease_);
    taken_ = std::exchange(other.taken_, false);
  }
  return *this;
}

}  // namespace korvan
