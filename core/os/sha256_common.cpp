/*
 * Builds the one-shot digest and the hexadecimal text form on top of Sha256; parseSha256Hex reads
 * back exactly what sha256Hex writes.
 */
#include "core/os/sha256.h"

namespace korvan {

bool sha256Of(const void *data, size_t size, Sha256Digest *out) {
  Sha256 hash;
  hash.update(data, size);
  return hash.finish(out);
}

std::string sha256Hex(const Sha256Digest &digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (const uint8_t b : digest) {
    // High nibble first: byte 0xa5 gives "a5".
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 15]);
  }
  return hex;
}

bool parseSha256Hex(std::string_view hex, Sha256Digest *out) {
  // Anything but 64 characters is refused; *out is written only on full success.
  if (hex.size() != out->size() * 2) return false;
  Sha256Digest digest{};
  for (size_t i = 0; i < hex.size(); ++i) {
    const char c = hex[i];
    int value;
    if (c >= '0' && c <= '9')
      value = c - '0';
    else if (c >= 'a' && c <= 'f')
      value = c - 'a' + 10;
    else
      return false;
    // Each digit shifts into the low nibble, so "a5" gives 0x0a, then 0xa5.
    digest[i / 2] = static_cast<uint8_t>(digest[i / 2] << 4 | value);
  }
  *out = digest;
  return true;
}

}  // namespace korvan
