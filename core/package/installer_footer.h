// The configuration record at the end of every installer package, and the
// operations that read it. Packages are composed by korvan-pack alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "core/os/file.h"

namespace korvan {

enum class FooterKind : uint32_t { Offline = 0, Online = 1 };

constexpr uint32_t kFooterMagic = 0x55746D45;  // "EmtU" on disk
constexpr size_t kFooterSize = 2736;

struct InstallerFooter {
  uint32_t magic = kFooterMagic;
  uint32_t kind = 0;  // FooterKind; readers accept any value
  uint64_t zipOffset = 0;
  uint64_t zipSize = 0;
  char16_t exeName[64] = {};
  char16_t defaultDir[260] = {};
  char16_t mainUrl[512] = {};
  uint64_t mainSizeBytes = 0;
  char16_t soundUrl[512] = {};
  uint64_t soundSizeBytes = 0;
};

using FooterBytes = std::array<uint8_t, kFooterSize>;

// Explicit little-endian layout, independent of the compiler's struct layout.
FooterBytes encodeFooter(const InstallerFooter& footer);
// False unless `bytes` begins with the magic; then the text fields are
// terminated at their last unit, as readFooter does.
bool decodeFooter(const uint8_t* bytes, InstallerFooter* out);

std::wstring utf16ToWideUnits(const char16_t* units, size_t count);
void storeUtf16Cut(char16_t* field, size_t capacity, const std::wstring& text);

// Text of a footer field up to its first NUL (all of it when there is none).
template <size_t N>
std::wstring footerText(const char16_t (&field)[N]) {
  size_t len = 0;
  while (len < N && field[len] != u'\0') ++len;
  return utf16ToWideUnits(field, len);
}
// Stores `text` cut to N - 1 units (never splitting a surrogate pair), then NUL.
template <size_t N>
void setFooterText(char16_t (&field)[N], const std::wstring& text) {
  storeUtf16Cut(field, N, text);
}

bool readFooter(const std::wstring& path, InstallerFooter* out);
// The same, also giving where the footer starts in the file (before the
// certificate table of a signed package).
bool readFooter(const std::wstring& path, InstallerFooter* out, uint64_t* footerOffset);
// A signed package carries its Authenticode certificate table after the
// footer. For a PE file whose certificate table ends exactly at the end of the
// file, returns true with the offset where that table begins.
bool certificateTableStart(File& file, uint64_t fileSize, uint64_t* start);
// Where the PE header's security directory says the certificate table lies,
// wherever that is (bytes appended after signing leave it before the end):
// false when the file is no PE or names no table.
bool securityDirectory(File& file, uint64_t fileSize, uint64_t* offset, uint64_t* size);

}  // namespace korvan
