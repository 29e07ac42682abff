// An archive's bytes by offset, wherever they come from (a file, ranged
// requests): what the layout check and the directory reader read through.
// Free of libzip, so that callers outside the folder may name it.
#pragma once

#include <cstdint>

namespace korvan {

// An archive's bytes at any offset, as the layout check reads them (the end
// records, the directory, the local headers). Offsets count from the
// archive's first byte, wherever it sits in its file.
class ArchiveBytes {
 public:
  virtual ~ArchiveBytes() = default;
  virtual uint64_t size() const = 0;
  // All `count` bytes at `at`, or false.
  virtual bool readExact(uint64_t at, unsigned char* buffer, uint32_t count) = 0;
};

}  // namespace korvan
