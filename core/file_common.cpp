/*
 * Writes a whole buffer through File::write, one bounded chunk at a time, and gives up at the
 * first write that fails or moves nothing.
 */
#include "core/file.h"

namespace korvan {

bool File::writeAll(const void* buffer, uint64_t count) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  while (count > 0) {
    // Caps each call at 0x40000000 bytes so the count fits write's 32-bit size.
    const uint32_t chunk = count > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(count);
    uint32_t done = 0;
    // A write that reports zero bytes counts as failure, or the loop would never end.
    if (!write(p, chunk, &done) || done == 0) return false;
    p += done;
    count -= done;
  }
  return true;
}

}  // namespace korvan
