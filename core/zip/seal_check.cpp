// The installer's half of the seal: reading the digests the directory and
// the URL carry, and hashing what the URL's digest covers. The publisher's
// half (writing the field) is in seal.cpp, so the installer links none of it.
#include <algorithm>
#include <cstring>
#include <memory>

#include "core/zip/archive_source.h"
#include "core/zip/layout.h"
#include "core/zip/seal.h"
#include "core/zip/seal_fields.h"

namespace korvan {

using seal_fields::kRecordHeader;
using seal_fields::le16;
using seal_fields::walkExtra;

EntrySeal readEntrySeal(const unsigned char *extra, size_t length, Sha256Digest *out) {
  EntrySeal found = EntrySeal::Missing;
  walkExtra(extra, length, [&](uint16_t id, const unsigned char *field, size_t size) {
    if (id != kSealFieldId) return;
    // Two of ours leave no single digest to trust.
    if (found != EntrySeal::Missing || size != 4 + kSealDataSize || field[4] != kSealVersion) {
      found = EntrySeal::Malformed;
      return;
    }
    std::memcpy(out->data(), field + 5, out->size());
    found = EntrySeal::Present;
  });
  return found;
}

EntrySeal readEntrySeal(const ZipDirectory &dir, const DirectoryEntry &entry, Sha256Digest *out) {
  // The record's fixed part comes just before its name; readDirectory
  // checked that the whole record lies inside the directory.
  const unsigned char *record = dir.records.get() + entry.nameAt - kRecordHeader;
  return readEntrySeal(record + kRecordHeader + entry.nameLength, le16(record + 30), out);
}

UrlSeal readUrlSeal(std::wstring_view url, Sha256Digest *out) {
  const size_t hash = url.find(L'#');
  if (hash == std::wstring_view::npos) return UrlSeal::None;
  const std::wstring_view fragment = url.substr(hash);
  const std::wstring_view prefix = kSealFragment;
  if (fragment.substr(0, prefix.size()) != prefix) return UrlSeal::None;
  const std::wstring_view hex = fragment.substr(prefix.size());
  std::string narrow;
  for (const wchar_t c : hex) {
    if (c > 0x7F) return UrlSeal::Malformed;
    narrow.push_back(static_cast<char>(c));
  }
  return parseSha256Hex(narrow, out) ? UrlSeal::Sealed : UrlSeal::Malformed;
}

bool hashArchiveTail(ArchiveBytes &bytes, uint64_t from, Sha256Digest *out) {
  const uint64_t size = bytes.size();
  if (from > size) return false;
  constexpr uint32_t kBlock = 1u << 20;
  const auto block = std::make_unique_for_overwrite<unsigned char[]>(kBlock);
  Sha256 hash;
  for (uint64_t at = from; at < size;) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kBlock, size - at));
    if (!bytes.readExact(at, block.get(), n)) return false;
    hash.update(block.get(), n);
    at += n;
  }
  return hash.finish(out);
}

bool directorySeal(ArchiveBytes &bytes, Sha256Digest *out) {
  CentralDirectory cd;
  return findCentralDirectory(bytes, &cd) && cd.offset <= bytes.size() &&
         hashArchiveTail(bytes, cd.offset, out);
}

bool directorySeal(const ZipDirectory &dir, ArchiveBytes &bytes, Sha256Digest *out) {
  const uint64_t after = dir.offset + dir.size;
  if (dir.archiveSize != bytes.size() || after < dir.offset || after > bytes.size()) return false;
  Sha256 hash;
  hash.update(dir.records.get(), static_cast<size_t>(dir.size));
  constexpr uint32_t kBlock = 64 * 1024;
  const auto block = std::make_unique_for_overwrite<unsigned char[]>(kBlock);
  for (uint64_t at = after; at < bytes.size();) {
    const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(kBlock, bytes.size() - at));
    if (!bytes.readExact(at, block.get(), n)) return false;
    hash.update(block.get(), n);
    at += n;
  }
  return hash.finish(out);
}

bool directorySeal(const ZipSource &zip, Sha256Digest *out) {
  const auto stream = ArchiveStream::open(zip, nullptr);
  return stream && directorySeal(*stream, out);
}

}  // namespace korvan
