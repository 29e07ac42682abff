// What the extra field of a central-directory record holds, as both halves
// of the seal read it (seal_check.cpp checks, seal.cpp writes). Inside the
// zip component only.
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvan::seal_fields {

inline uint16_t le16(const unsigned char *p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A central-directory record's fixed part.
constexpr size_t kRecordHeader = 46;

// Sub-fields of an extra field, up to the first that does not fit.
template <typename Seen>
size_t walkExtra(const unsigned char *extra, size_t length, Seen &&seen) {
  size_t at = 0;
  while (length - at >= 4) {
    const uint16_t id = le16(extra + at), size = le16(extra + at + 2);
    if (size > length - at - 4) break;
    seen(id, extra + at, size_t{4} + size);
    at += 4 + size;
  }
  return at;
}

}  // namespace korvan::seal_fields
