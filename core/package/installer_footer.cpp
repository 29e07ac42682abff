/*
 * Encodes and decodes the fixed-size installer footer as little-endian bytes at set offsets, and
 * finds it in a package. readFooter first tries the file's last kFooterSize bytes. If those lack
 * the magic, it reads the PE security directory and, when the certificate table ends the file,
 * looks just before that table, allowing up to seven zero padding bytes.
 */
#include "core/package/installer_footer.h"

#include <cstring>

#include "core/os/text.h"

namespace korvan {

namespace {

// Field offsets of the on-disk record.
constexpr size_t kOffMagic = 0, kOffKind = 4, kOffZipOffset = 8, kOffZipSize = 16,
                 kOffExeName = 24, kOffDefaultDir = 152, kOffMainUrl = 672,
                 kOffMainSize = 1696, kOffSoundUrl = 1704, kOffSoundSize = 2728;
static_assert(kOffSoundSize + 8 == kFooterSize);

// Writes the least significant byte first, so put32 of 0x11223344 gives 44 33 22 11 whatever the
// host order.
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void put64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get32(const uint8_t* p) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
uint64_t get64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}
template <size_t N>
void putText(uint8_t* p, const char16_t (&field)[N]) {
  for (size_t i = 0; i < N; ++i) {
    p[2 * i] = static_cast<uint8_t>(field[i]);
    p[2 * i + 1] = static_cast<uint8_t>(field[i] >> 8);
  }
}
template <size_t N>
void getText(const uint8_t* p, char16_t (&field)[N]) {
  for (size_t i = 0; i < N; ++i) field[i] = static_cast<char16_t>(p[2 * i] | (p[2 * i + 1] << 8));
  // A field read from disk is terminated even when all of its stored units are non-zero.
  field[N - 1] = u'\0';
}

bool readExact(File& f, uint64_t offset, void* buffer, uint32_t count) {
  uint32_t got = 0;
  // True only when the seek succeeds and every requested byte arrives; a short read near the end
  // of the file fails.
  return f.seek(offset) && f.read(buffer, count, &got) && got == count;
}

}  // namespace

std::wstring utf16ToWideUnits(const char16_t* units, size_t count) {
  return utf16ToWide(std::u16string_view(units, count));
}

void storeUtf16Cut(char16_t* field, size_t capacity, const std::wstring& text) {
  std::u16string units = wideToUtf16(text);
  // capacity must be at least one, because one unit is kept for the NUL. With capacity 4 and units
  // a b H L, where H L is a pair, n is 3, ends on H and drops to 2.
  size_t n = units.size() < capacity - 1 ? units.size() : capacity - 1;
  // A cut between the halves of a pair would leave a lone high surrogate.
  if (n < units.size() && n > 0 && units[n - 1] >= 0xD800 && units[n - 1] <= 0xDBFF) --n;
  std::memcpy(field, units.data(), n * sizeof(char16_t));
  std::memset(field + n, 0, (capacity - n) * sizeof(char16_t));
}

FooterBytes encodeFooter(const InstallerFooter& f) {
  FooterBytes b{};
  put32(&b[kOffMagic], f.magic);
  put32(&b[kOffKind], f.kind);
  put64(&b[kOffZipOffset], f.zipOffset);
  put64(&b[kOffZipSize], f.zipSize);
  putText(&b[kOffExeName], f.exeName);
  putText(&b[kOffDefaultDir], f.defaultDir);
  putText(&b[kOffMainUrl], f.mainUrl);
  put64(&b[kOffMainSize], f.mainSizeBytes);
  putText(&b[kOffSoundUrl], f.soundUrl);
  put64(&b[kOffSoundSize], f.soundSizeBytes);
  return b;
}

bool decodeFooter(const uint8_t* b, InstallerFooter* out) {
  // Only the magic is checked; kind, offsets and sizes are taken as stored.
  if (get32(&b[kOffMagic]) != kFooterMagic) return false;
  InstallerFooter f;
  f.kind = get32(&b[kOffKind]);
  f.zipOffset = get64(&b[kOffZipOffset]);
  f.zipSize = get64(&b[kOffZipSize]);
  getText(&b[kOffExeName], f.exeName);
  getText(&b[kOffDefaultDir], f.defaultDir);
  getText(&b[kOffMainUrl], f.mainUrl);
  f.mainSizeBytes = get64(&b[kOffMainSize]);
  getText(&b[kOffSoundUrl], f.soundUrl);
  f.soundSizeBytes = get64(&b[kOffSoundSize]);
  *out = f;
  return true;
}

bool securityDirectory(File& file, uint64_t size, uint64_t* offset, uint64_t* tableSize) {
  uint8_t dos[64];
  // Files under 512 bytes or without the MZ signature are not treated as PE; offset 0x3C of the
  // DOS header holds the PE header's offset.
  if (size < 512 || !readExact(file, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z')
    return false;
  const uint32_t peOffset = get32(&dos[0x3C]);
  uint8_t pe[24 + 2];
  if (peOffset > size || !readExact(file, peOffset, pe, sizeof pe) ||
      std::memcmp(pe, "PE\0\0", 4) != 0)
    return false;
  const uint16_t magic = static_cast<uint16_t>(pe[24] | (pe[25] << 8));
  // The data directories follow the optional header's fixed part; the
  // security entry is the fifth (index 4).
  uint64_t dirs;
  // 0x10B and 0x20B are the PE32 and PE32+ optional-header magics, whose fixed parts are 96 and
  // 112 bytes; each directory entry is 8 bytes.
  if (magic == 0x10B)
    dirs = peOffset + 24 + 96;
  else if (magic == 0x20B)
    dirs = peOffset + 24 + 112;
  else
    return false;
  uint8_t sec[8];
  if (!readExact(file, dirs + 4 * 8, sec, sizeof sec)) return false;
  *offset = get32(&sec[0]);  // a file offset, not an RVA
  *tableSize = get32(&sec[4]);
  return *offset != 0 && *tableSize != 0;
}

bool certificateTableStart(File& file, uint64_t size, uint64_t* start) {
  uint64_t certOffset = 0, certSize = 0;
  // Only a table that ends exactly at the end of the file counts; bytes appended after signing
  // fail this test.
  if (!securityDirectory(file, size, &certOffset, &certSize) || certOffset + certSize != size)
    return false;
  *start = certOffset;
  return true;
}

bool readFooter(const std::wstring& path, InstallerFooter* out) {
  uint64_t footerOffset = 0;
  return readFooter(path, out, &footerOffset);
}

bool readFooter(const std::wstring& path, InstallerFooter* out, uint64_t* footerOffset) {
  File f = File::openRead(path);
  if (!f) return false;
  uint64_t size = 0;
  if (!f.size(&size) || size < kFooterSize || !f.seek(size - kFooterSize)) return false;
  FooterBytes bytes{};
  uint32_t got = 0;
  const bool good = f.read(bytes.data(), kFooterSize, &got) && got == kFooterSize;
  if (good && decodeFooter(bytes.data(), out)) {
    *footerOffset = size - kFooterSize;
    return true;
  }

  // Signed package: the footer sits just before the certificate table, maybe
  // followed by a few zero bytes of alignment that the signer added.
  uint64_t certStart = 0;
  // A failed read of the tail ends the search. A table starting fewer than kFooterSize bytes into
  // the file leaves no room for a footer.
  if (!good || !certificateTableStart(f, size, &certStart) || certStart < kFooterSize)
    return false;
  uint8_t tail[kFooterSize + 7];
  // Reads up to kFooterSize + 7 bytes ending at the table; a smaller file gives a smaller window
  // and fewer paddings to try.
  const uint64_t window = certStart < sizeof tail ? certStart : sizeof tail;
  if (!readExact(f, certStart - window, tail, static_cast<uint32_t>(window))) return false;
  // Tries paddings 0 to 7 in order and stops at the first non-zero padding byte. With the table at
  // 10000 behind three zeros, pad 3 finds the footer at 10000 - 3 - 2736 = 7261.
  for (uint64_t pad = 0; pad <= 7 && pad + kFooterSize <= window; ++pad) {
    const uint8_t* end = tail + window - pad;
    bool zeros = true;
    for (uint64_t i = 0; i < pad; ++i) zeros = zeros && end[i] == 0;
    if (!zeros) break;
    if (decodeFooter(end - kFooterSize, out)) {
      *footerOffset = certStart - pad - kFooterSize;
      return true;
    }
  }
  return false;
}

}  // namespace korvan
