// An open archive as libzip reads it, over our own source (archive_source.h)
// and only once our layout check (layout.h) has passed: its entries' names,
// and each entry opened as an input to decode (entry_decoder.h) with the
// facts to decode it by. One decoder per archive, reused by every entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/os/failure.h"
#include "core/zip/archive_source.h"
#include "core/zip/entry_decoder.h"
#include "core/zip/layout.h"
#include "core/zip/libzip_handles.h"
#include "core/zip/zip_reader.h"

namespace korvan {

// One entry opened through libzip: deflated entries hand out their raw
// deflate stream; libzip decodes and checks any other.
class LibzipEntry final : public EntryInput {
 public:
  int64_t read(unsigned char* buffer, uint64_t count) override;
  const EntryFacts& facts() const { return facts_; }

 private:
  friend class ZipArchive;
  UniqueEntryFile file_;
  EntryFacts facts_;
};

// One entry's stored bytes read straight from the archive file, by the
// directory's offsets, through a reader of its own: each thread that decodes
// entries reads with its own handle and position.
class StoredEntry final : public EntryInput {
 public:
  StoredEntry(ArchiveStream& stream, uint64_t at, uint64_t count)
      : stream_(stream), at_(at), left_(count) {}
  int64_t read(unsigned char* buffer, uint64_t count) override;

 private:
  ArchiveStream& stream_;
  uint64_t at_, left_;
};

// How an entry is read: straight from the file (deflated or stored, not
// encrypted: any thread with its own reader), or only through libzip.
struct EntryPlan {
  EntryFacts facts;
  bool direct = false;
  uint64_t dataAt = 0;  // direct: where the stored bytes start
  uint16_t method = 0;  // the compression method the directory names
};

// Whether entries stored with `method` can be decoded here: stored and
// deflated ones by our own decoder, others where libzip can.
bool decodesMethod(uint16_t method);

class ZipArchive {
 public:
  ZipArchive();
  ~ZipArchive();
  ZipArchive(const ZipArchive&) = delete;
  ZipArchive& operator=(const ZipArchive&) = delete;

  // Reopening closes first. zipCorrupt() for anything libzip or the layout
  // check refuses.
  bool open(const ZipSource& source, Failure* errorOut);
  void close();
  bool isOpen() const { return static_cast<bool>(archive_); }

  uint32_t entryCount() const;
  std::wstring entryName(uint64_t index) const;
  // The index of the entry stored under `name`, or -1.
  int64_t locate(const std::wstring& name) const;
  uint64_t declaredSize() const { return declaredBytes_; }
  // One entry's declared (inflated) size; 0 past the last entry.
  uint64_t entrySize(uint64_t index) const {
    return index < sizes_.size() ? sizes_[static_cast<size_t>(index)] : 0;
  }

  // Opened before anything is written: an encrypted entry or an unknown
  // method then fails without touching a file already at the destination.
  bool openEntry(uint64_t index, LibzipEntry* out);
  // How to read entry `index`; false when libzip knows no such entry.
  bool planEntry(uint64_t index, EntryPlan* out) const;
  // Another reader of the archive's bytes, for another thread; null when
  // the file cannot be opened again.
  std::unique_ptr<ArchiveStream> openReader() const;
  EntryDecoder& decoder() { return decoder_; }

 private:
  // The stream outlives the archive that borrows it.
  std::unique_ptr<ArchiveStream> stream_;
  UniqueArchive archive_;
  uint64_t declaredBytes_ = 0;
  std::vector<uint64_t> sizes_;  // in directory order, as libzip indexes
  std::vector<EntryPlace> places_;
  std::wstring path_;
  uint64_t offset_ = 0;
  EntryDecoder decoder_;
};

}  // namespace korvan
