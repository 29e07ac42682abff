#include "core/zip/zip_reader.h"

#include <libdeflate.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <cwctype>
#include <functional>
#include <new>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/zip/entry_writers.h"
#include "core/os/error_text.h"
#include "core/os/file.h"
#include "core/os/text.h"
#include "core/zip/zip_platform.h"

namespace korvan {

namespace {

// Large enough that system calls vanish from the profile, small enough to
// keep memory flat: inflated bytes per write, archive bytes per read-ahead,
// compressed bytes per inflate call. Reads of at least kDirectReadSize skip
// the read-ahead copy.
constexpr size_t kBlockSize = 1u << 20;
constexpr size_t kReadAheadSize = 1u << 20;
constexpr size_t kInflateInputSize = 256u * 1024;
// Deflated entries up to this size are inflated in one call (a little more
// compressed data is allowed: incompressible data grows slightly).
constexpr uint64_t kWholeEntrySize = 4u << 20;
constexpr uint64_t kWholeSlack = 64u * 1024;
constexpr size_t kDirectReadSize = 64u * 1024;
// Entries up to this size are handed to the writer threads whole; larger
// ones are written here, and only their close is handed over. The queue of
// handed-over files holds at most kWriterQueueBytes.
constexpr uint64_t kHandedEntrySize = 1u << 20;
constexpr size_t kWriterQueueBytes = 4u << 20;
constexpr uint32_t kMaxReadPiece = 1u << 30;

constexpr wchar_t kNotOpen[] = L"zip não está aberto";

zip_int64_t toZip(uint64_t v) { return static_cast<zip_int64_t>(v); }

// The archive as a libzip source: `size` bytes of the file from `base` on.
// libzip reads compressed data in 8 KiB pieces and seeks before each one;
// serving them from one read-ahead window keeps that to one system read per
// window, on every platform.
class ArchiveStream {
 public:
  ArchiveStream(File file, uint64_t base, uint64_t size)
      : file_(std::move(file)), base_(base), size_(size), filePos_(base == 0 ? 0 : kUnknown) {
    zip_error_init(&error_);
  }
  ~ArchiveStream() { zip_error_fini(&error_); }

  static zip_int64_t callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    return static_cast<ArchiveStream*>(self)->handle(data, len, cmd);
  }

  uint64_t size() const { return size_; }
  // `count` bytes at `at`, straight from the file (not through the window).
  bool readExact(uint64_t at, unsigned char* buffer, uint32_t count) {
    while (count > 0) {
      uint32_t got = 0;
      if (!readAt(at, buffer, count, &got) || got == 0) return false;
      at += got;
      buffer += got;
      count -= got;
    }
    return true;
  }

 private:
  zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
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
        const zip_int64_t to = zip_source_seek_compute_offset(pos_, size_, data, len, &error_);
        if (to < 0) return -1;
        pos_ = static_cast<uint64_t>(to);
        return 0;
      }
      case ZIP_SOURCE_TELL: return toZip(pos_);
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&error_, data, len);
      case ZIP_SOURCE_FREE: delete this; return 0;
      // Unasked, libzip takes a 0-byte file for an empty archive.
      case ZIP_SOURCE_ACCEPT_EMPTY: return 0;
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_SEEK,
            ZIP_SOURCE_TELL, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SUPPORTS,
            ZIP_SOURCE_ACCEPT_EMPTY, -1);
      default: zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
  }

  zip_int64_t read(unsigned char* out, uint64_t len) {
    if (pos_ >= size_) return 0;
    len = std::min(len, size_ - pos_);
    uint64_t done = 0;
    while (done < len) {
      if (pos_ >= windowStart_ && pos_ - windowStart_ < windowLen_) {
        const uint64_t n = std::min<uint64_t>(windowLen_ - (pos_ - windowStart_), len - done);
        std::memcpy(out + done, window_.get() + (pos_ - windowStart_), n);
        pos_ += n;
        done += n;
        continue;
      }
      uint32_t got = 0;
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
        windowLen_ = 0;
        if (!readAt(pos_, window_.get(), windowSize, &got)) return -1;
        windowStart_ = pos_;
        windowLen_ = got;
      }
      if (got == 0) break;  // the file shrank under us; libzip reports the short read
    }
    return toZip(done);
  }

  bool readAt(uint64_t at, unsigned char* buffer, uint32_t count, uint32_t* got) {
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


uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }
uint64_t le64(const unsigned char* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

// Where the central directory is, from the end records (zip64 where a
// field is full).
struct CentralDirectory {
  uint64_t offset = 0, size = 0, entries = 0;
};

bool findCentralDirectory(ArchiveStream& stream, CentralDirectory* cd) {
  const uint64_t size = stream.size();
  const uint32_t tail = static_cast<uint32_t>(std::min<uint64_t>(size, 22 + 65535));
  if (tail < 22) return false;
  std::vector<unsigned char> buf(tail);
  if (!stream.readExact(size - tail, buf.data(), tail)) return false;
  for (size_t at = tail - 22 + 1; at-- > 0;) {
    const unsigned char* e = buf.data() + at;
    if (le32(e) != 0x06054b50) continue;
    cd->entries = le16(e + 10);
    cd->size = le32(e + 12);
    cd->offset = le32(e + 16);
    if (cd->entries != 0xFFFF && cd->size != 0xFFFFFFFF && cd->offset != 0xFFFFFFFF) return true;
    const uint64_t end = size - tail + at;
    unsigned char locator[20], record[56];
    if (end < 20 || !stream.readExact(end - 20, locator, 20) || le32(locator) != 0x07064b50 ||
        !stream.readExact(le64(locator + 8), record, 56) || le32(record) != 0x06064b50)
      return false;
    cd->entries = le64(record + 32);
    cd->size = le64(record + 40);
    cd->offset = le64(record + 48);
    return true;
  }
  return false;
}

// One entry's bytes in the archive: its local header and its data.
struct StoredRange {
  uint64_t start, end;
};

// An archive is refused when two entries' bytes overlap (the same data
// counted many times is how small archives declare gigabytes) or run into
// the central directory. Sums the declared sizes on the way.
bool checkLayout(ArchiveStream& stream, uint64_t* declared, uint64_t* entries) {
  CentralDirectory cd;
  if (!findCentralDirectory(stream, &cd) || cd.size > stream.size() ||
      cd.offset > stream.size() - cd.size || cd.entries > cd.size / 46)
    return false;
  *entries = cd.entries;
  // libzip has held the same directory in memory already.
  if (cd.size > UINT32_MAX) return false;
  std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[cd.size + 1]);
  if (!bytes || !stream.readExact(cd.offset, bytes.get(), static_cast<uint32_t>(cd.size)))
    return false;
  const unsigned char* dir = bytes.get();
  const size_t dirSize = static_cast<size_t>(cd.size);
  std::vector<StoredRange> ranges;
  ranges.reserve(static_cast<size_t>(cd.entries));
  std::vector<uint64_t> compSizes;
  *declared = 0;
  size_t at = 0;
  for (uint64_t i = 0; i < cd.entries; ++i) {
    if (dirSize - at < 46 || le32(dir + at) != 0x02014b50) return false;
    const unsigned char* h = dir + at;
    uint64_t comp = le32(h + 20), plain = le32(h + 24), local = le32(h + 42);
    const size_t nameLen = le16(h + 28), extraLen = le16(h + 30), commentLen = le16(h + 32);
    if (dirSize - at - 46 < nameLen + extraLen + commentLen) return false;
    // Zip64: the full values follow, in this order, for the fields that are full.
    const unsigned char* x = h + 46 + nameLen;
    for (size_t k = 0; k + 4 <= extraLen;) {
      const uint16_t id = le16(x + k), len = le16(x + k + 2);
      if (k + 4 + len > extraLen) break;
      if (id == 0x0001) {
        const unsigned char* v = x + k + 4;
        const unsigned char* vEnd = v + len;
        for (uint64_t* field : {&plain, &comp, &local}) {
          if (*field != 0xFFFFFFFF) continue;
          if (vEnd - v < 8) return false;
          *field = le64(v);
          v += 8;
        }
        break;
      }
      k += 4 + len;
    }
    if (*declared > UINT64_MAX - plain) return false;
    *declared += plain;
    ranges.push_back({local, 0});
    compSizes.push_back(comp);
    at += 46 + nameLen + extraLen + commentLen;
  }
  // Local headers in file order, read through a small buffer of our own.
  std::vector<size_t> order(ranges.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return ranges[a].start < ranges[b].start; });
  constexpr uint32_t kHeaderBuffer = 64 * 1024;
  std::vector<unsigned char> buf(kHeaderBuffer);
  uint64_t bufStart = 0, bufLen = 0, previousEnd = 0;
  for (const size_t i : order) {
    StoredRange& r = ranges[i];
    if (r.start < previousEnd || r.start > cd.offset || cd.offset - r.start < 30) return false;
    if (r.start < bufStart || r.start + 30 > bufStart + bufLen) {
      bufStart = r.start;
      bufLen = std::min<uint64_t>(kHeaderBuffer, cd.offset - r.start);
      if (!stream.readExact(bufStart, buf.data(), static_cast<uint32_t>(bufLen))) return false;
    }
    const unsigned char* h = buf.data() + (r.start - bufStart);
    if (le32(h) != 0x04034b50) return false;
    const uint64_t data = r.start + 30 + le16(h + 26) + le16(h + 28);
    if (data > cd.offset || compSizes[i] > cd.offset - data) return false;
    r.end = data + compSizes[i];
    previousEnd = r.end;
  }
  return true;
}

// A destination's identity on this platform's file system: Windows (and
// Wine) compare names without case.
size_t nameKey(const std::wstring& path) {
#ifdef _WIN32
  std::wstring folded(path);
  for (wchar_t& c : folded) c = static_cast<wchar_t>(std::towupper(c));
  return std::hash<std::wstring>{}(folded);
#else
  return std::hash<std::wstring>{}(path);
#endif
}

bool isAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

}  // namespace

ZipReader::ZipReader() = default;
ZipReader::~ZipReader() { close(); }

bool ZipReader::open(const ZipSource& zip, std::wstring* errorOut) {
  close();
  const std::wstring& path = zip.path;
  File file = File::openRead(path);
  uint64_t fileSize = 0;
  if (!file || !file.size(&fileSize)) {
    setError(errorOut, kCannotOpen, path);
    return false;
  }
  const bool whole = zip.size == ZipSource::kToEnd;
  if (zip.offset > fileSize || (!whole && zip.size > fileSize - zip.offset)) {
    setError(errorOut, L"zip inválido ou corrompido: ", path);
    return false;
  }
  const uint64_t size = whole ? fileSize - zip.offset : zip.size;
  auto* stream = new (std::nothrow) ArchiveStream(std::move(file), zip.offset, size);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source =
      stream ? zip_source_function_create(&ArchiveStream::callback, stream, &error) : nullptr;
  if (!source) {
    delete stream;
  } else if (!(archive_ = zip_open_from_source(source, ZIP_RDONLY, &error))) {
    zip_source_free(source);  // closes the file
  }
  zip_error_fini(&error);
  // The stream lives as long as the archive that owns it.
  if (archive_ && (!checkLayout(*stream, &declaredBytes_, &declaredEntries_) || declaredEntries_ != entryCount()))
    close();
  if (!archive_) {
    setError(errorOut, L"zip inválido ou corrompido: ", path);
    return false;
  }
  return true;
}

void ZipReader::close() {
  declaredBytes_ = 0;
  if (archive_) {
    zip_discard(archive_);
    archive_ = nullptr;
  }
}

uint32_t ZipReader::entryCount() const {
  if (!archive_) return 0;
  const zip_int64_t n = zip_get_num_entries(archive_, 0);
  return n < 0 ? 0 : static_cast<uint32_t>(std::min<zip_int64_t>(n, UINT32_MAX));
}

std::wstring ZipReader::entryName(uint32_t index) const {
  if (!archive_) return {};
  // Raw bytes: libzip would otherwise read names without the UTF-8 flag as
  // code page 437, and we take every name as UTF-8.
  const char* name = zip_get_name(archive_, index, ZIP_FL_ENC_RAW);
  return name ? utf8ToWide(name) : std::wstring();
}

bool ZipReader::extractEntryToFile(uint32_t index, const std::wstring& destPath,
                                   std::wstring* errorOut) {
  return extractAlone(index, destPath, errorOut);
}

bool ZipReader::extractEntryVia(uint32_t index, const std::wstring& destPath, Destination where,
                                EntryWriters& writers, std::wstring* errorOut) {
  return extract(index, destPath, where, writers, errorOut);
}

// One entry with no writer thread: every step is taken here, at once.
bool ZipReader::extractAlone(uint64_t index, const std::wstring& destPath, std::wstring* errorOut) {
  EntryWriters here(0, 0, nullptr);
  const bool ok = extract(index, destPath, Destination::MayExist, here, errorOut);
  std::wstring landing;
  if (!here.finish(&landing)) {
    setError(errorOut, landing);
    return false;
  }
  return ok;
}

bool ZipReader::extractEntryByName(const std::wstring& name, const std::wstring& destPath,
                                   std::wstring* errorOut) {
  if (!archive_) {
    setError(errorOut, kNotOpen);
    return false;
  }
  const zip_int64_t index = zip_name_locate(archive_, wideToUtf8(name).c_str(), ZIP_FL_ENC_RAW);
  if (index < 0) {
    setError(errorOut, L"arquivo não encontrado dentro do zip: ", name);
    return false;
  }
  return extractAlone(static_cast<uint64_t>(index), destPath, errorOut);
}

// Deflate is inflated here rather than by libzip, which feeds zlib 8 KiB of
// input per call. Entries up to kWholeEntrySize are read and inflated in one
// call by libdeflate (about twice zlib's speed, and a far faster CRC-32);
// larger ones stream through zlib in blocks, so memory stays flat. libzip
// still finds the data, and handles stored entries and other methods.
struct ZipReader::Inflater {
  z_stream stream{};
  bool streamReady = false;
  libdeflate_decompressor* whole = nullptr;
  std::unique_ptr<unsigned char[]> input;
  size_t inputSize = 0;

  ~Inflater() {
    if (streamReady) inflateEnd(&stream);
    if (whole) libdeflate_free_decompressor(whole);
  }
  bool reserveInput(size_t size) {
    if (inputSize < size) {
      input.reset(new (std::nothrow) unsigned char[size]);
      inputSize = input ? size : 0;
    }
    return input != nullptr;
  }
};

// Where inflated bytes go: a file as they come, or an entry's buffer of its
// declared size; neither when a check only inflates and verifies.
struct ZipReader::Sink {
  File* file = nullptr;
  unsigned char* memory = nullptr;
  size_t capacity = 0, used = 0;

  bool put(const unsigned char* data, uint64_t count) {
    if (file) return file->writeAll(data, count);
    if (count > capacity - used) return false;
    std::memcpy(memory + used, data, static_cast<size_t>(count));
    used += static_cast<size_t>(count);
    return true;
  }
};

// The entry is opened before anything is written: an encrypted entry or an
// unknown method then fails without touching a file already at the destination.
zip_file_t* ZipReader::openEntry(uint64_t index, zip_stat_t* st, bool* deflated) {
  zip_stat_init(st);
  const bool statted = zip_stat_index(archive_, index, 0, st) == 0;
  constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC |
                                   ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  *deflated = statted && (st->valid & kNeeded) == kNeeded &&
              st->comp_method == ZIP_CM_DEFLATE && st->encryption_method == ZIP_EM_NONE;
  return statted ? zip_fopen_index(archive_, index, *deflated ? ZIP_FL_COMPRESSED : 0) : nullptr;
}

bool ZipReader::decode(zip_file_t* entry, const zip_stat_t& st, bool deflated, Sink* out) {
  if (!deflated) {
    const bool sizeKnown = st.valid & ZIP_STAT_SIZE;
    return ensureBlock(sizeKnown ? std::min<uint64_t>(st.size, kBlockSize) : kBlockSize) &&
           copyTo(entry, out, st.size, sizeKnown);
  }
  if (st.size <= kWholeEntrySize && st.comp_size <= kWholeEntrySize + kWholeSlack)
    return (out && out->memory ? true : ensureBlock(st.size)) &&
           inflateWhole(entry, out, st.size, st.comp_size, st.crc);
  return ensureBlock(kBlockSize) && inflateStream(entry, out, st.size, st.crc);
}

bool ZipReader::extract(uint64_t index, const std::wstring& destPath, Destination where,
                        EntryWriters& writers, std::wstring* errorOut) {
  if (!archive_) {
    setError(errorOut, kNotOpen);
    return false;
  }
  zip_stat_t st;
  bool deflated = false;
  zip_file_t* entry = openEntry(index, &st, &deflated);
  if (!entry) {
    setError(errorOut, extractFailed(destPath));
    return false;
  }

  // A small entry is inflated and checked in memory, then written, closed
  // and moved into place by the writers while the next one is inflated.
  if ((st.valid & ZIP_STAT_SIZE) && st.size <= kHandedEntrySize) {
    EntryWriters::Buffer data;
    if (!writers.take(static_cast<size_t>(st.size), &data)) {
      zip_fclose(entry);
      // An earlier file's failure is the one reported.
      if (!writers.failed()) setError(errorOut, extractFailed(destPath));
      return false;
    }
    Sink sink;
    sink.memory = data.bytes.get();
    sink.capacity = data.size;
    const bool ok = decode(entry, st, deflated, &sink) && sink.used == data.size;
    zip_fclose(entry);
    if (!ok) {
      setError(errorOut, extractFailed(destPath));
      return false;
    }
    writers.writeWhole(destPath, where, std::move(data));
    return true;
  }

  // The entry is written beside its destination and moved over it only once
  // complete and checked: a failed entry never costs the file it replaces
  // (a repair over an installed game). A destination that cannot be
  // replaced stops the entry before any data is written. Where nothing can
  // be there, it is written under its own name.
  std::wstring part;
  File out;
  if (where == Destination::Fresh) out = File::createNew(destPath);
  if (!out && (where != Destination::MayExist || canReplace(destPath)))
    out = createBeside(destPath, &part);
  if (!out) {
    zip_fclose(entry);
    setError(errorOut, kCannotCreate, destPath);
    return false;
  }

  Sink sink;
  sink.file = &out;
  const bool ok = decode(entry, st, deflated, &sink);
  zip_fclose(entry);
  if (!ok) {
    out.close();
    deleteFile(part.empty() ? destPath : part);
    setError(errorOut, extractFailed(destPath));
    return false;
  }
  writers.closeAndMove(std::move(out), std::move(part), destPath);
  return true;
}

bool ZipReader::checkEntry(uint32_t index, std::wstring* errorOut) {
  if (!archive_) {
    setError(errorOut, kNotOpen);
    return false;
  }
  zip_stat_t st;
  bool deflated = false;
  zip_file_t* entry = openEntry(index, &st, &deflated);
  const bool ok = entry && decode(entry, st, deflated, nullptr);
  if (entry) zip_fclose(entry);
  if (!ok) setError(errorOut, extractFailed(entryName(index)));
  return ok;
}

// The block grows with the entries up to what they need, and is kept.
bool ZipReader::ensureBlock(uint64_t size) {
  const size_t wanted = static_cast<size_t>(std::max<uint64_t>(size, 4096));
  if (blockSize_ < wanted) {
    block_.reset(new (std::nothrow) unsigned char[wanted]);
    blockSize_ = block_ ? wanted : 0;
  }
  return block_ != nullptr;
}

ZipReader::Inflater* ZipReader::inflater() {
  if (!inflater_) inflater_.reset(new (std::nothrow) Inflater);
  return inflater_.get();
}

// Stored data (and methods other than deflate): libzip verifies the CRC-32
// when a read reports the end, so read until it does.
bool ZipReader::copyTo(zip_file_t* entry, Sink* out, uint64_t size, bool sizeKnown) {
  const uint64_t limit = sizeKnown ? size : ~uint64_t{0};
  uint64_t written = 0;
  for (;;) {
    const zip_int64_t n = zip_fread(entry, block_.get(), blockSize_);
    if (n == 0) break;
    // Data beyond the declared size is refused rather than written until the
    // check at the end catches it.
    if (n < 0 || static_cast<uint64_t>(n) > limit - written ||
        (out && !out->put(block_.get(), static_cast<uint64_t>(n))))
      return false;
    written += static_cast<uint64_t>(n);
  }
  // libzip hands out nothing, unchecked, for an entry without data.
  return !sizeKnown || written == size;
}

bool ZipReader::inflateWhole(zip_file_t* entry, Sink* out, uint64_t size, uint64_t compSize,
                             uint32_t crc) {
  Inflater* inf = inflater();
  if (!inf || !inf->reserveInput(std::max<uint64_t>(compSize, 1))) return false;
  if (!inf->whole && !(inf->whole = libdeflate_alloc_decompressor())) return false;
  uint64_t got = 0;
  while (got < compSize) {
    const zip_int64_t n = zip_fread(entry, inf->input.get() + got, compSize - got);
    if (n <= 0) return false;
    got += static_cast<uint64_t>(n);
  }
  // More output than the declared size fails as "insufficient space". An
  // entry kept in memory is inflated straight into its buffer.
  const bool inPlace = out && out->memory && out->capacity - out->used >= size;
  unsigned char* target = inPlace ? out->memory + out->used : block_.get();
  size_t produced = 0;
  if (libdeflate_deflate_decompress(inf->whole, inf->input.get(), got, target, size,
                                    &produced) != LIBDEFLATE_SUCCESS ||
      produced != size || libdeflate_crc32(0, target, produced) != crc)
    return false;
  if (inPlace) {
    out->used += produced;
    return true;
  }
  return !out || out->put(block_.get(), produced);
}

bool ZipReader::inflateStream(zip_file_t* entry, Sink* out, uint64_t size, uint32_t crc) {
  Inflater* inf = inflater();
  if (!inf || !inf->reserveInput(kInflateInputSize)) return false;
  if (!inf->streamReady) {
    inf->streamReady = inflateInit2(&inf->stream, -MAX_WBITS) == Z_OK;
    if (!inf->streamReady) return false;
  } else if (inflateReset(&inf->stream) != Z_OK) {
    return false;
  }
  z_stream& zs = inf->stream;
  zs.avail_in = 0;
  uint32_t sum = 0;
  uint64_t written = 0;
  for (;;) {
    if (zs.avail_in == 0) {
      const zip_int64_t n = zip_fread(entry, inf->input.get(), kInflateInputSize);
      if (n <= 0) return false;  // unreadable, or the data ends before the stream
      zs.next_in = inf->input.get();
      zs.avail_in = static_cast<uInt>(n);
    }
    zs.next_out = block_.get();
    zs.avail_out = static_cast<uInt>(kBlockSize);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && zs.avail_in == 0)) return false;
    const size_t produced = kBlockSize - zs.avail_out;
    if (produced > size - written || (out && !out->put(block_.get(), produced))) return false;
    sum = libdeflate_crc32(sum, block_.get(), produced);
    written += produced;
    if (rc == Z_STREAM_END) return written == size && sum == crc;
  }
}

bool isSafeEntryName(const std::wstring& name) {
  if (name.empty() || name[0] == L'/' || name[0] == L'\\') return false;            // rooted, UNC
  if (name.size() >= 2 && name[1] == L':' && isAsciiLetter(name[0])) return false;  // drive
  size_t start = 0;
  for (;;) {
    const size_t end = name.find_first_of(L"/\\", start);
    const std::wstring_view part(name.data() + start,
                                 (end == std::wstring::npos ? name.size() : end) - start);
    if (part == L".." || isReservedPathComponent(part)) return false;
    if (end == std::wstring::npos) return true;
    start = end + 1;
  }
}

unsigned ExtractOptions::defaultWriterThreads() {
  return std::thread::hardware_concurrency() >= 4 ? 4 : 3;
}

bool extractZipToFolder(const ZipSource& zip, const std::wstring& targetDir,
                        const ZipProgress& progress, std::wstring* errorOut) {
  return extractZipToFolder(zip, targetDir, progress, errorOut, availableBytesOnVolume);
}

bool extractZipToFolder(const ZipSource& zip, const std::wstring& targetDir,
                        const ZipProgress& progress, std::wstring* errorOut,
                        const VolumeQuery& volume) {
  return extractZipToFolder(zip, targetDir, progress, errorOut, volume, ExtractOptions{});
}

bool extractZipToFolder(const ZipSource& zip, const std::wstring& targetDir,
                        const ZipProgress& progress, std::wstring* errorOut,
                        const VolumeQuery& volume, const ExtractOptions& options) {
  const std::wstring& zipPath = zip.path;
  ZipReader reader;
  if (!reader.open(zip, errorOut)) return false;
  const uint32_t count = reader.entryCount();
  // An archive with no file at all would "install" nothing but shortcuts.
  bool anyFile = false;
  for (uint32_t index = 0; index < count && !anyFile; ++index) {
    const std::wstring name = reader.entryName(index);
    anyFile = !name.empty() && name.back() != L'/';
  }
  if (!anyFile) {
    setError(errorOut, L"zip inválido ou corrompido: ", zipPath);
    return false;
  }
  uint64_t available = 0;
  if (availableBytesNear(targetDir, volume, &available) && reader.declaredSize() > available) {
    constexpr uint64_t kMiB = 1024 * 1024;
    setError(errorOut, L"espaço insuficiente em " + targetDir + L": " +
                           std::to_wstring(reader.declaredSize() / kMiB +
                                           (reader.declaredSize() % kMiB != 0)) +
                           L" MB necessários, " + std::to_wstring(available / kMiB) +
                           L" MB livres");
    return false;
  }
  // Each folder is made once, before its first file, and remembered with
  // whether this run created it: a file in a new folder replaces nothing, so
  // it is created without probing its destination first.
  std::unordered_map<std::wstring, bool> folders;
  // Names written in folders this run made (hashed; a collision only costs
  // a move): a repeated one is written beside the first and moved over it.
  std::unordered_set<size_t> written;
  std::wstring dest, folder, error;
  EntryWriters writers(options.writerThreads, kWriterQueueBytes, options.beforeClose);
  bool ok = true;
  for (uint32_t index = 0; index < count && ok; ++index) {
    const std::wstring name = reader.entryName(index);
    // Folders come into being as parents of the files below them.
    if (name.empty() || name.back() == L'/') continue;
    if (!isSafeEntryName(name)) {
      error = L"caminho inválido dentro do zip: " + name;
      ok = false;
      break;
    }
    if (progress) progress(name, index, count);
    dest.assign(targetDir);
    dest.push_back(kPathSeparator);
    for (const wchar_t c : name) dest.push_back(c == L'/' ? kPathSeparator : c);
    folder.assign(dest, 0, dest.find_last_of(kPathSeparator));
    auto known = folders.find(folder);
    if (known == folders.end()) {
      bool created = false;
      const bool made = createDirectories(folder, &created);
      known = folders.emplace(folder, made && created).first;
    }
    Destination where = Destination::MayExist;
    if (known->second)
      where = written.insert(nameKey(dest)).second ? Destination::Fresh : Destination::NewFolder;
    ok = reader.extractEntryVia(index, dest, where, writers, &error);
  }
  // Nothing is reported before every file is closed and in place. A handed
  // file's failure came before the entry this thread stopped at.
  std::wstring writeError;
  if (!writers.finish(&writeError)) {
    setError(errorOut, writeError);
    return false;
  }
  if (!ok) setError(errorOut, error);
  return ok;
}

}  // namespace korvan
