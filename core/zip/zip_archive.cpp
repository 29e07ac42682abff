/*
 * Opens a zip through libzip and checks it against an independent layout walk of the same bytes,
 * keeping that walk's per-entry places and sizes. planEntry hands an entry to the caller's own
 * decoder at place.data only when libzip's stat agrees with the layout; any other entry is marked
 * Checked and read through libzip with openEntry. open must succeed first: until then the queries
 * return 0, empty, -1 or false.
 */
#include "core/zip/zip_archive.h"

#include <algorithm>

#include "core/os/error_text.h"
#include "core/os/text.h"
#include "core/zip/layout.h"

namespace korvan {

int64_t LibzipEntry::read(unsigned char* buffer, uint64_t count) {
  return zip_fread(file_.get(), buffer, count);
}

int64_t StoredEntry::read(unsigned char* buffer, uint64_t count) {
  // Capped at 1 GiB a call, so the count always fits the int64_t result.
  const uint64_t n = std::min<uint64_t>({count, left_, 1u << 30});
  if (n == 0) return 0;
  const int64_t got = stream_.readNear(at_, buffer, n);
  // Zero or a failure both count as a fault, since left_ is still above zero here.
  if (got <= 0) return -1;  // the entry's bytes end before the directory says
  at_ += static_cast<uint64_t>(got);
  left_ -= static_cast<uint64_t>(got);
  return got;
}

ZipArchive::ZipArchive() = default;
ZipArchive::~ZipArchive() { close(); }

bool ZipArchive::open(const ZipSource& source, Failure* errorOut) {
  // Drops any earlier archive, so a failed open leaves nothing open.
  close();
  stream_ = ArchiveStream::open(source, errorOut);
  if (!stream_) return false;
  archive_ = openLibzipArchive(*stream_);
  ArchiveLayout layout;
  // A count mismatch means libzip and the layout walk see different entries, so places_ could not
  // be indexed by libzip's entry numbers.
  if (!archive_ || !checkLayout(*stream_, &layout) || layout.entries.size() != entryCount()) {
    close();
    setError(errorOut, zipCorrupt(source.path));
    return false;
  }
  declaredBytes_ = layout.declaredBytes;
  sizes_.reserve(layout.entries.size());
  for (const EntryPlace& e : layout.entries) sizes_.push_back(e.size);
  places_ = std::move(layout.entries);
  path_ = source.path;
  offset_ = source.offset;
  return true;
}

void ZipArchive::close() {
  declaredBytes_ = 0;
  sizes_.clear();
  places_.clear();
  // The libzip archive was opened over *stream_, so it is released before the stream.
  archive_.reset();
  stream_.reset();
}

uint32_t ZipArchive::entryCount() const {
  if (!archive_) return 0;
  const zip_int64_t n = zip_get_num_entries(archive_.get(), 0);
  // A libzip error gives 0 entries, and a count above UINT32_MAX is clamped.
  return n < 0 ? 0 : static_cast<uint32_t>(std::min<zip_int64_t>(n, UINT32_MAX));
}

std::wstring ZipArchive::entryName(uint64_t index) const {
  if (!archive_) return {};
  // Raw bytes: libzip would otherwise read names without the UTF-8 flag as
  // code page 437, and we take every name as UTF-8.
  const char* name = zip_get_name(archive_.get(), index, ZIP_FL_ENC_RAW);
  return name ? utf8ToWide(name) : std::wstring();
}

int64_t ZipArchive::locate(const std::wstring& name) const {
  if (!archive_) return -1;
  // Looked up by raw bytes, matching entryName, so a name read back locates its own entry.
  return zip_name_locate(archive_.get(), wideToUtf8(name).c_str(), ZIP_FL_ENC_RAW);
}

bool ZipArchive::planEntry(uint64_t index, EntryPlan* out) const {
  zip_stat_t st;
  zip_stat_init(&st);
  if (!archive_ || index >= places_.size() || zip_stat_index(archive_.get(), index, 0, &st) != 0)
    return false;
  constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC |
                                   ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  const EntryPlace& place = places_[static_cast<size_t>(index)];
  // The layout check vouched for these bytes; libzip must read the same.
  out->direct = (st.valid & kNeeded) == kNeeded && st.encryption_method == ZIP_EM_NONE &&
                (st.comp_method == ZIP_CM_DEFLATE || st.comp_method == ZIP_CM_STORE) &&
                st.comp_size == place.compSize && st.size == place.size;
  EntryFacts& facts = out->facts;
  facts.coding = !out->direct                      ? EntryFacts::Coding::Checked
                 : st.comp_method == ZIP_CM_DEFLATE ? EntryFacts::Coding::Deflate
                                                    : EntryFacts::Coding::Stored;
  facts.size = st.size;
  facts.sizeKnown = (st.valid & ZIP_STAT_SIZE) != 0;
  facts.compSize = st.comp_size;
  facts.crc = st.crc;
  out->dataAt = place.data;
  out->method = st.comp_method;
  return true;
}

bool decodesMethod(uint16_t method) {
  return method == ZIP_CM_STORE || method == ZIP_CM_DEFLATE ||
         zip_compression_method_supported(method, 0) != 0;
}

std::unique_ptr<ArchiveStream> ZipArchive::openReader() const {
  if (!stream_) return nullptr;
  return ArchiveStream::open(ZipSource(path_, offset_, stream_->size()), nullptr);
}

bool ZipArchive::openEntry(uint64_t index, LibzipEntry* out) {
  // Cleared first, so a failed stat leaves no open file behind.
  out->file_.reset();
  zip_stat_t st;
  zip_stat_init(&st);
  if (!archive_ || zip_stat_index(archive_.get(), index, 0, &st) != 0) return false;
  constexpr zip_uint64_t kNeeded = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC |
                                   ZIP_STAT_COMP_METHOD | ZIP_STAT_ENCRYPTION_METHOD;
  const bool deflated = (st.valid & kNeeded) == kNeeded && st.comp_method == ZIP_CM_DEFLATE &&
                        st.encryption_method == ZIP_EM_NONE;
  EntryFacts& facts = out->facts_;
  facts.coding = deflated ? EntryFacts::Coding::Deflate : EntryFacts::Coding::Checked;
  facts.size = st.size;
  facts.sizeKnown = (st.valid & ZIP_STAT_SIZE) != 0;
  facts.compSize = st.comp_size;
  facts.crc = st.crc;
  // A deflated entry is opened raw, for the caller's Deflate decoder; any other entry, stored ones
  // included, is decoded by libzip and marked Checked.
  out->file_.reset(zip_fopen_index(archive_.get(), index, deflated ? ZIP_FL_COMPRESSED : 0));
  return static_cast<bool>(out->file_);
}

}  // namespace korvan
