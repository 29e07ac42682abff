// The publisher's half of the seal: writing the field into a directory, and
// what an archive carries (seal_check.cpp reads and checks).
#include "core/zip/seal.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "core/os/text.h"
#include "core/zip/archive_source.h"
#include "core/zip/layout.h"
#include "core/zip/seal_fields.h"

namespace korvan {

using seal_fields::kRecordHeader;
using seal_fields::le16;
using seal_fields::walkExtra;

namespace {

// Little-endian readers and writers built on seal_fields::le16, used to patch the end records in
// place.
uint32_t le32(const unsigned char *p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }
uint64_t le64(const unsigned char *p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }
void put16(unsigned char *p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char *p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v));
  put16(p + 2, static_cast<uint16_t>(v >> 16));
}
void put64(unsigned char *p, uint64_t v) {
  put32(p, static_cast<uint32_t>(v));
  put32(p + 4, static_cast<uint32_t>(v >> 32));
}

// Signatures of the end record, the zip64 end record and the zip64 locator, as read through le32.
constexpr uint32_t kEndSignature = 0x06054b50;
constexpr uint32_t kZip64EndSignature = 0x06064b50;
constexpr uint32_t kZip64LocatorSignature = 0x07064b50;
}  // namespace

// The hex digits are ASCII, so widening each char gives the same text.
std::wstring sealedUrl(std::wstring_view url, const Sha256Digest &digest) {
  const std::string hex = sha256Hex(digest);
  return std::wstring(url) + kSealFragment + std::wstring(hex.begin(), hex.end());
}

bool sealArchiveTail(ArchiveBytes &bytes, const std::vector<std::optional<Sha256Digest>> &digests,
                     SealedTail *out, std::string *problem) {
  *out = SealedTail();
  const auto fail = [&](std::string why) {
    *problem = std::move(why);
    return false;
  };
  // An empty `problem` signals success, so it is cleared before any check can fail.
  problem->clear();
  // The records as the installer parses them; the end records found beside.
  CentralDirectory cd;
  ZipDirectory dir;
  const uint64_t size = bytes.size();
  // The copied tail must start where the directory ends and still hold the end record, so an end
  // record inside the directory is refused.
  if (!findCentralDirectory(bytes, &cd) || !readDirectory(bytes, &dir) ||
      cd.endRecord < dir.offset + dir.size)
    return fail("its end records do not locate its central directory");
  // digests[i] seals dir.entries[i], so a count mismatch would pair digests with the wrong
  // records.
  if (dir.entries.size() != digests.size())
    return fail("its central directory holds " + std::to_string(dir.entries.size()) +
                " records where the archive reader counts " + std::to_string(digests.size()));
  // The tail's size must fit the 32-bit read and cast below.
  if (size - dir.offset > UINT32_MAX) return fail("its central directory is larger than 4 GiB");
  const uint64_t afterDirectory = dir.offset + dir.size;
  // This is everything after the directory: any zip64 record and locator, the end record and the
  // comment.
  const uint32_t endsSize = static_cast<uint32_t>(size - afterDirectory);
  std::unique_ptr<unsigned char[]> ends(new (std::nothrow) unsigned char[endsSize]);
  if (!ends) return fail("its central directory does not fit in memory");
  if (!bytes.readExact(afterDirectory, ends.get(), endsSize))
    return fail("its central directory cannot be read");

  std::string &sealed = out->bytes;
  sealed.reserve(size - dir.offset + digests.size() * (4 + kSealDataSize));
  for (size_t i = 0; i < digests.size(); ++i) {
    const DirectoryEntry &e = dir.entries[i];
    // nameAt points just past the record's fixed header, so stepping back by it reaches the
    // header.
    const unsigned char *h = dir.records.get() + e.nameAt - kRecordHeader;
    const size_t extraLen = le16(h + 30), commentLen = le16(h + 32);
    const unsigned char *extra = h + kRecordHeader + e.nameLength;
    // Ours first, then every other sub-field (and any tail that does not
    // parse) as it was.
    std::string fields;
    if (digests[i]) {
      unsigned char field[4 + kSealDataSize];
      put16(field, kSealFieldId);
      put16(field + 2, kSealDataSize);
      field[4] = kSealVersion;
      std::memcpy(field + 5, digests[i]->data(), digests[i]->size());
      fields.append(reinterpret_cast<const char *>(field), sizeof field);
    }
    // walkExtra returns how many bytes it parsed, and any existing field of ours is dropped, so a
    // record ends up with at most one.
    const size_t parsed =
        walkExtra(extra, extraLen, [&](uint16_t id, const unsigned char *f, size_t n) {
          if (id != kSealFieldId) fields.append(reinterpret_cast<const char *>(f), n);
        });
    // Bytes past the last whole sub-field are kept verbatim.
    fields.append(reinterpret_cast<const char *>(extra + parsed), extraLen - parsed);
    // The extra length is a u16 at header offset 30, and adding ours can push it past that.
    if (fields.size() > UINT16_MAX)
      return fail("entry '" + wideToUtf8(dir.name(e)) +
                  "' has no room left in its extra field for its SHA-256");
    unsigned char header[kRecordHeader];
    std::memcpy(header, h, kRecordHeader);
    // Only the extra length changes; the name and comment are copied as they were.
    put16(header + 30, static_cast<uint16_t>(fields.size()));
    sealed.append(reinterpret_cast<const char *>(header), kRecordHeader);
    sealed.append(dir.rawName(e));
    sealed.append(fields);
    sealed.append(reinterpret_cast<const char *>(extra + extraLen), commentLen);
  }

  // The end records, wherever they lie after the directory, with the new size.
  const uint64_t newSize = sealed.size();
  // The shift is negative when fields are dropped and none are added. For example, two records
  // each gaining a 37-byte field give +74.
  const int64_t shift = static_cast<int64_t>(newSize) - static_cast<int64_t>(dir.size);
  sealed.append(reinterpret_cast<const char *>(ends.get()), endsSize);
  // Offsets in the old tail, moved to the new one.
  const auto inNew = [&](uint64_t absolute) { return newSize + (absolute - afterDirectory); };
  auto *s = reinterpret_cast<unsigned char *>(sealed.data());
  unsigned char *end = s + inNew(cd.endRecord);
  if (le32(end) != kEndSignature) return fail("its end record cannot be found again");
  // Offset 12 is the directory size, and 0xFFFFFFFF there defers to the zip64 record, which is
  // updated below. The directory offset at 16 stays as it is, since nothing before the directory
  // moves.
  if (le32(end + 12) != 0xFFFFFFFF) {
    if (newSize >= 0xFFFFFFFF) return fail("its sealed central directory needs zip64 records");
    put32(end + 12, static_cast<uint32_t>(newSize));
  }
  // A locator takes the 20 bytes before the end record, so it is looked for only when the tail has
  // room for them.
  if (cd.endRecord >= afterDirectory + 20) {
    unsigned char *locator = end - 20;
    if (le32(locator) == kZip64LocatorSignature) {
      const uint64_t record = le64(locator + 8);
      // The zip64 record's 56 bytes must lie in the tail before the locator, or inNew would point
      // outside `sealed`.
      if (record < afterDirectory || record > cd.endRecord - 20 || cd.endRecord - 20 - record < 56)
        return fail("its zip64 end record does not follow its central directory");
      unsigned char *z = s + inNew(record);
      if (le32(z) != kZip64EndSignature) return fail("its zip64 end record is damaged");
      // Offset 40 is the directory size, and the offset at 48 stays. The record itself moved with
      // the directory's change in size, so the locator's pointer shifts by the same amount.
      put64(z + 40, newSize);
      put64(locator + 8, static_cast<uint64_t>(static_cast<int64_t>(record) + shift));
    }
  }
  out->directoryOffset = dir.offset;
  return true;
}

bool sealArchiveTail(const ZipSource &zip, const std::vector<std::optional<Sha256Digest>> &digests,
                     SealedTail *out, std::string *problem) {
  const auto stream = ArchiveStream::open(zip, nullptr);
  if (!stream) {
    *out = SealedTail();
    *problem = "it cannot be opened";
    return false;
  }
  return sealArchiveTail(*stream, digests, out, problem);
}

// Hashes from the directory's first byte, as a URL's digest covers, then counts file entries and
// those whose field reads Present; a malformed field counts as unsealed.
bool readArchiveSeal(const ZipSource &zip, ArchiveSealState *out) {
  *out = ArchiveSealState();
  const auto stream = ArchiveStream::open(zip, nullptr);
  ZipDirectory dir;
  if (!stream || !readDirectory(*stream, &dir) ||
      !hashArchiveTail(*stream, dir.offset, &out->directory))
    return false;
  for (const DirectoryEntry &e : dir.entries) {
    const std::wstring name = dir.name(e);
    if (!isFileEntry(name)) continue;
    ++out->files;
    Sha256Digest digest;
    if (readEntrySeal(dir, e, &digest) == EntrySeal::Present)
      ++out->sealed;
    else if (out->firstUnsealed.empty())
      out->firstUnsealed = name;
  }
  return true;
}

}  // namespace korvan
