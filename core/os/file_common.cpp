/*
 * Holds the platform-independent file parts: the process-wide open-file counter, a write loop over
 * File::write, and a free-space query that walks up to parent folders.
 */
#include "core/os/file.h"

namespace korvan {

std::atomic<int> File::openFiles_{0};

bool File::writeAll(const void* buffer, uint64_t count) {
  const auto* p = static_cast<const unsigned char*>(buffer);
  while (count > 0) {
    // Each call asks for at most 0x40000000 bytes, so a 64-bit count fits the 32-bit write. A
    // short write advances and loops; zero bytes written fails.
    const uint32_t chunk = count > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(count);
    uint32_t done = 0;
    if (!write(p, chunk, &done) || done == 0) return false;
    p += done;
    count -= done;
  }
  return true;
}

bool availableBytesNear(const std::wstring& start, const VolumeQuery& query,
                        uint64_t* availableBytes) {
  std::wstring path = start;
  for (int queries = 0; queries < 8 && !path.empty(); ++queries) {
    std::wstring q = path;
    // A bare drive such as "C:" gets a backslash to name its root. "C:\a\b" is queried, then
    // "C:\a", then "C:\".
    if (q.size() == 2 && q[1] == L':') q += L'\\';
    if (query(q, availableBytes)) return true;
    const size_t sep = path.find_last_of(L"\\/");
    if (sep == std::wstring::npos) break;
    path.resize(sep);
  }
  return false;
}

}  // namespace korvan
