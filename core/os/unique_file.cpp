/*
 * Creates a file under a freshly generated name. randomNames builds a name source from a
 * per-process seed and an atomic counter, and createUniqueFile tries base plus each name in turn
 * with exclusive creation.
 */
#include "core/os/unique_file.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <utility>

namespace korvan {

namespace {

uint64_t nextRandom() {
  // Seeded once per process; the counter keeps names apart within it.
  static const uint64_t seed = [] {
    std::random_device device;
    return (uint64_t{device()} << 32) ^ device() ^
           static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }();
  static std::atomic<uint64_t> counter{0};
  // The counter gives every call in the process a different input to mix, even across threads.
  uint64_t v = seed + 0x9E3779B97F4A7C15ull * ++counter;
  v ^= v >> 31;
  v *= 0xBF58476D1CE4E5B9ull;
  return v ^ (v >> 29);
}

}  // namespace

NameSource randomNames(std::wstring before, int hexDigits, std::wstring after) {
  return [before = std::move(before), hexDigits, after = std::move(after)](int) {
    constexpr wchar_t kHex[] = L"0123456789abcdef";
    std::wstring name = before;
    uint64_t bits = nextRandom();
    for (int i = 0; i < hexDigits; ++i) {
      // One 64-bit value gives 16 hex digits, so 20 digits take 16 from one value and 4 from the
      // next.
      if (i % 16 == 0 && i > 0) bits = nextRandom();
      name.push_back(kHex[bits & 15]);
      bits >>= 4;
    }
    return name + after;
  };
}

UniqueFile createUniqueFile(const std::wstring& base, const NameSource& names, int tries) {
  UniqueFile out;
  for (int attempt = 0; attempt < tries; ++attempt) {
    std::wstring path = base + names(attempt);
    out.file = File::createNew(path);
    if (out.file) {
      out.path = std::move(path);
      return out;
    }
    // Only a name that is taken is worth another try.
    if (!pathExists(path)) break;
  }
  // Reached with no open file and an empty path, so the result tests false.
  return out;
}

}  // namespace korvan
