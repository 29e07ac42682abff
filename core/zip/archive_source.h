// Where an archive's bytes come from: the file a ZipSource names, whole or
// the window of it that holds the archive, read in place through one
// read-ahead window; and that same reader given to libzip as its source.
// Readers are independent: each has its own handle and position.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/os/failure.h"
#include "core/os/file.h"
#include "core/zip/archive_bytes.h"
#include "core/zip/libzip_handles.h"
#include "core/zip/zip_reader.h"

namespace korvan {

// The archive in its file: `size` bytes from `base` on.
class ArchiveStream final : public ArchiveBytes {
 public:
  // The file `source` names, checked to hold the window: "não foi possível
  // abrir" when it cannot be opened or measured, zipCorrupt() when the
  // window runs past its end.
  static std::unique_ptr<ArchiveStream> open(const ZipSource& source, Failure* errorOut);
  ArchiveStream(File file, uint64_t base, uint64_t size);
  ~ArchiveStream() override;
  ArchiveStream(const ArchiveStream&) = delete;
  ArchiveStream& operator=(const ArchiveStream&) = delete;

  uint64_t size() const override { return size_; }
  // Straight from the file, not through the window.
  bool readExact(uint64_t at, unsigned char* buffer, uint32_t count) override;
  // Up to `count` bytes at `at` through the read-ahead window (small reads
  // of neighbouring entries cost one system read per window); 0 at the
  // end, -1 on a failure. For a reader libzip does not use.
  int64_t readNear(uint64_t at, unsigned char* buffer, uint64_t count) {
    pos_ = at;
    return read(buffer, count);
  }
  // libzip's source callback; `self` is the stream.
  static zip_int64_t callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd);

 private:
  zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd);
  // Up to `len` bytes at libzip's position, through the window; 0 at the
  // end, -1 on a failure (kept for libzip to ask about).
  zip_int64_t read(unsigned char* out, uint64_t len);
  bool readAt(uint64_t at, unsigned char* buffer, uint32_t count, uint32_t* got);

  static constexpr uint64_t kUnknown = ~uint64_t{0};
  File file_;
  uint64_t base_;
  uint64_t size_;
  uint64_t pos_ = 0;
  uint64_t filePos_;  // relative to base_, like pos_
  uint64_t windowStart_ = 0;
  uint64_t windowLen_ = 0;
  std::unique_ptr<unsigned char[]> window_;
  zip_error_t error_;
};

// libzip's archive over `stream`, which it only borrows: the stream must
// outlive the archive. Null when libzip refuses it.
UniqueArchive openLibzipArchive(ArchiveStream& stream);

}  // namespace korvan
