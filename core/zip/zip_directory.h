// An archive's central directory read through byte ranges alone, with no
// local header: what a download learns before its first entry arrives. The
// same parser and checks as the layout check (layout.h), short of the local
// headers, which a stream cross-checks as they arrive.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/zip/archive_bytes.h"

namespace korvan {

struct DirectoryEntry {
  uint64_t compSize = 0, size = 0, local = 0;  // zip64 values where a field is full
  uint32_t crc = 0;
  uint32_t nameAt = 0;  // the name's stored bytes, in ZipDirectory::records
  uint16_t nameLength = 0;
  uint16_t flags = 0, method = 0;
};

struct ZipDirectory {
  uint64_t archiveSize = 0;
  uint64_t offset = 0, size = 0;  // the central directory's place
  uint64_t declaredBytes = 0;     // the sum of the entries' declared sizes
  std::vector<DirectoryEntry> entries;  // directory order
  // The directory's records as read: the names live there, not in a string
  // of their own per entry (a directory of 100,000 names is read before the
  // first byte of the body, and every allocation then is waited for).
  std::shared_ptr<const unsigned char[]> records;

  // The bytes stored: its local header must hold the same.
  std::string_view rawName(const DirectoryEntry& e) const {
    return {reinterpret_cast<const char*>(records.get()) + e.nameAt, e.nameLength};
  }
  // Decoded as UTF-8 whatever its flags, as entry names are.
  std::wstring name(const DirectoryEntry& e) const;
};

// The end records and the central directory, read through `bytes`: the
// records must fill the directory exactly, as many as the end record counts
// (the rule an archive on disk is held to), and every entry's local header
// (with its name) and stored bytes must lie before the directory, no two
// overlapping.
// False for anything unreadable, inconsistent or hostile.
bool readDirectory(ArchiveBytes& bytes, ZipDirectory* out);

// An archive whose bytes come from ranged reads: its last tail.size() bytes
// are at hand; any other read is one call of `read` (the directory may lie
// before the tail).
class RangedBytes final : public ArchiveBytes {
 public:
  using Read = std::function<bool(uint64_t at, uint32_t count, unsigned char* out)>;
  RangedBytes(uint64_t size, std::string tail, Read read);

  uint64_t size() const override { return size_; }
  bool readExact(uint64_t at, unsigned char* buffer, uint32_t count) override;

 private:
  uint64_t size_;
  std::string tail_;
  Read read_;
};

}  // namespace korvan
