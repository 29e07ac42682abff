// SHA-256 from the system's well-kept implementation: OpenSSL's libcrypto
// natively, CNG (bcrypt.dll) on Windows. Both use the processor's SHA
// instructions where it has them; sha256_posix.cpp / sha256_win32.cpp are
// chosen by CMake.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace korvan {

using Sha256Digest = std::array<uint8_t, 32>;

// Bytes in, one digest out. A hash the system could not start (or that
// failed on the way) reports it at finish(); no call throws.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256 &&) noexcept;
  Sha256 &operator=(Sha256 &&) noexcept;
  Sha256(const Sha256 &) = delete;
  Sha256 &operator=(const Sha256 &) = delete;

  void update(const void *data, size_t size);
  // The digest of every byte given since the start, or false; the hash
  // then starts over, empty.
  bool finish(Sha256Digest *out);

  struct State;

 private:
  std::unique_ptr<State> state_;
};

// The digest of one buffer.
bool sha256Of(const void *data, size_t size, Sha256Digest *out);

// 64 lowercase hexadecimal digits.
std::string sha256Hex(const Sha256Digest &digest);
// Exactly 64 lowercase hexadecimal digits, the form sha256Hex writes;
// false for anything else.
bool parseSha256Hex(std::string_view hex, Sha256Digest *out);

}  // namespace korvan
