/*
 * Reads an archive that sits in a byte range of a file and serves it to libzip as a source
 * function. open() checks that the range fits the file and builds the stream. libzip then drives
 * handle() through callback(), and READ goes to read(), which copies from the read-ahead window,
 * refills it, or reads large pieces straight into the caller's buffer, all through readAt(). pos_
 * is the position libzip sees. filePos_ is where the handle really is, so that back-to-back reads
 * skip the seek. Failures are recorded in error_ for libzip's ERROR command to fetch.
 */
#include "core/zip/archive_source.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/os/error_text.h"
#include "core/os/os_messages.h"
#include "core/zip/zip_messages.h"

namespace korvan {

namespace {

// libzip reads compressed data in 8 KiB pieces and seeks before each one;
// serving them from one read-ahead window keeps that to one system read per
// window, on every platform. Reads of at least kDirectReadSize skip the
// window's copy.
constexpr size_t kReadAheadSize = 1u << 20;
// Example: with nothing in the window, a 100 KiB request goes straight to the caller, while a 10
// KiB one first loads the window.
constexpr size_t kDirectReadSize = 64u * 1024;
// Caps one direct read so that its count fits readAt's uint32_t; larger requests take several
// turns of read()'s loop.
constexpr uint32_t kMaxReadPiece = 1u << 30;

zip_int64_t toZip(uint64_t v) { return static_cast<zip_int64_t>(v); }

}  // namespace

Failure zipCorrupt(const std::wstring& path) { return Failure(msg::kZipCorrupt).arg("path", path); }

std::unique_ptr<ArchiveStream> ArchiveStream::open(const ZipSource& source, Failure* errorOut) {
  File file = File::openRead(source.path);
  uint64_t fileSize = 0;
  if (!file || !file.size(&fileSize)) {
    setError(errorOut,
             Failure(msg::kFileOpen).arg("path", source.path).because(lastFailureCause()));
    return nullptr;
  }
  // kToEnd means everything from the offset to the file's end.
  const bool whole = source.size == ZipSource::kToEnd;
  std::unique_ptr<ArchiveStream> stream;
  // The offset is checked first so that fileSize - offset cannot wrap. Example: with a 1000-byte
  // file and offset 200, kToEnd gives 800 bytes, and a declared size of 900 leaves the stream
  // null.
  if (source.offset <= fileSize && (whole || source.size <= fileSize - source.offset))
    stream.reset(new (std::nothrow) ArchiveStream(
        std::move(file), source.offset, whole ? fileSize - source.offset : source.size));
  if (!stream) setError(errorOut, zipCorrupt(source.path));
  return stream;
}

ArchiveStream::ArchiveStream(File file, uint64_t base, uint64_t size)
    : file_(std::move(file)), base_(base), size_(size), filePos_(base == 0 ? 0 : kUnknown) {
  zip_error_init(&error_);
}

ArchiveStream::~ArchiveStream() { zip_error_fini(&error_); }

zip_int64_t ArchiveStream::callback(void* self, void* data, zip_uint64_t len,
                                    zip_source_cmd_t cmd) {
  return static_cast<ArchiveStream*>(self)->handle(data, len, cmd);
}

// readAt may return fewer bytes than asked, so this loops. A zero-byte read fails instead of
// spinning forever at the end of the file.
bool ArchiveStream::readExact(uint64_t at, unsigned char* buffer, uint32_t count) {
  while (count > 0) {
    uint32_t got = 0;
    if (!readAt(at, buffer, count, &got) || got == 0) return false;
    at += got;
    buffer += got;
    count -= got;
  }
  return true;
}

zip_int64_t ArchiveStream::handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  switch (cmd) {
    // OPEN only rewinds libzip's position; the window and its contents stay valid.
    case ZIP_SOURCE_OPEN: pos_ = 0; return 0;
    case ZIP_SOURCE_READ: return read(static_cast<unsigned char*>(data), len);
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
      auto* st = static_cast<zip_stat_t*>(data);
      zip_stat_init(st);
      st->size = size_;
      st->valid |= ZIP_STAT_SIZE;
      return 0;
    }
    case ZIP_SOURCE_SEEK: {
      // libzip works out the target from whence and offset against size_. A target outside
      // 0..size_ sets error_ and returns negative.
      const zip_int64_t to = zip_source_seek_compute_offset(pos_, size_, data, len, &error_);
      if (to < 0) return -1;
      pos_ = static_cast<uint64_t>(to);
      return 0;
    }
    case ZIP_SOURCE_TELL: return toZip(pos_);
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&error_, data, len);
    // The stream is ours; libzip only borrows it.
    case ZIP_SOURCE_FREE: return 0;
    // Unasked, libzip takes a 0-byte file for an empty archive.
    case ZIP_SOURCE_ACCEPT_EMPTY: return 0;
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_SEEK,
          ZIP_SOURCE_TELL, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS,
          ZIP_SOURCE_ACCEPT_EMPTY, -1);
    // Any command not listed in SUPPORTS is refused with OPNOTSUPP, which ERROR then reports.
    default: zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

zip_int64_t ArchiveStream::read(unsigned char* out, uint64_t len) {
  if (pos_ >= size_) return 0;
  // Clamps the request to what is left. Example: with size_ 1000 and pos_ 990, a request for 8192
  // bytes yields 10.
  len = std::min(len, size_ - pos_);
  uint64_t done = 0;
  while (done < len) {
    // Written as a difference so it cannot overflow; a windowLen_ of 0 matches nothing.
    if (pos_ >= windowStart_ && pos_ - windowStart_ < windowLen_) {
      const uint64_t n = std::min<uint64_t>(windowLen_ - (pos_ - windowStart_), len - done);
      std::memcpy(out + done, window_.get() + (pos_ - windowStart_), n);
      pos_ += n;
      done += n;
      continue;
    }
    uint32_t got = 0;
    // Direct reads leave the window as it was, so later small reads near the old window still hit
    // it.
    if (len - done >= kDirectReadSize) {
      // Large pieces go straight into the caller's buffer.
      if (!readAt(pos_, out + done,
                  static_cast<uint32_t>(std::min<uint64_t>(len - done, kMaxReadPiece)), &got))
        return -1;
      pos_ += got;
      done += got;
    } else {
      // A small archive needs no more window than its own size.
      const uint32_t windowSize =
          static_cast<uint32_t>(std::min<uint64_t>(kReadAheadSize, size_));
      if (!window_) window_.reset(new (std::nothrow) unsigned char[windowSize]);
      if (!window_) {
        zip_error_set(&error_, ZIP_ER_MEMORY, 0);
        return -1;
      }
      // Cleared before the read so that a failed read leaves no stale window claiming bytes at the
      // old start.
      windowLen_ = 0;
      if (!readAt(pos_, window_.get(), windowSize, &got)) return -1;
      windowStart_ = pos_;
      windowLen_ = got;
    }
    if (got == 0) break;  // the file shrank under us; libzip reports the short read
  }
  return toZip(done);
}

// Offsets are relative to the archive. The seek is skipped when the handle already sits at `at`,
// which is the case for consecutive reads.
bool ArchiveStream::readAt(uint64_t at, unsigned char* buffer, uint32_t count, uint32_t* got) {
  if (filePos_ != at && !file_.seek(base_ + at)) {
    filePos_ = kUnknown;
    zip_error_set(&error_, ZIP_ER_SEEK, 0);
    return false;
  }
  if (!file_.read(buffer, count, got)) {
    filePos_ = kUnknown;
    zip_error_set(&error_, ZIP_ER_READ, 0);
    return false;
  }
  filePos_ = at + *got;
  return true;
}

UniqueArchive openLibzipArchive(ArchiveStream& stream) {
  zip_error_t error;
  zip_error_init(&error);
  // On success the archive takes the source over. Otherwise UniqueZipSource keeps it. The FREE
  // command leaves the stream itself untouched either way.
  UniqueZipSource source(zip_source_function_create(&ArchiveStream::callback, &stream, &error));
  UniqueArchive archive;
  if (source) archive.reset(zip_open_from_source(source.get(), ZIP_RDONLY, &error));
  if (archive) (void)source.release();  // the archive's now
  zip_error_fini(&error);
  return archive;
}

}  // namespace korvan
