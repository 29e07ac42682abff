/*
 * Decodes a directory entry's name, and reads an archive whose last bytes are held, fetching
 * through a callback only what lies before them.
 */
#include "core/zip/zip_directory.h"

#include <cstring>
#include <utility>

#include "core/os/text.h"

namespace korvan {

std::wstring ZipDirectory::name(const DirectoryEntry& e) const { return utf8ToWide(rawName(e)); }

RangedBytes::RangedBytes(uint64_t size, std::string tail, Read read)
    : size_(size), tail_(std::move(tail)), read_(std::move(read)) {
  // Keeps only the last size_ bytes, so tailStart below never wraps.
  if (tail_.size() > size_) tail_.erase(0, tail_.size() - static_cast<size_t>(size_));
}

bool RangedBytes::readExact(uint64_t at, unsigned char* buffer, uint32_t count) {
  if (at > size_ || count > size_ - at) return false;
  const uint64_t tailStart = size_ - tail_.size();
  if (at >= tailStart) {
    std::memcpy(buffer, tail_.data() + (at - tailStart), count);
    return true;
  }
  // Only what the tail does not hold is asked for.
  const uint64_t fromNet = std::min<uint64_t>(count, tailStart - at);
  if (!read_ || !read_(at, static_cast<uint32_t>(fromNet), buffer)) return false;
  // With size 100 and a tail of 20, a read at 70 for 15 fetches bytes 70 to 79 and then copies
  // tail_[0..4].
  std::memcpy(buffer + fromNet, tail_.data(), static_cast<size_t>(count - fromNet));
  return true;
}

}  // namespace korvan
