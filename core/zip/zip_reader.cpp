// ZipReader: the door's reader, over an internal ZipArchive.
#include "core/zip/zip_reader.h"

#include "core/os/error_text.h"
#include "core/zip/extract.h"
#include "core/zip/zip_archive.h"

namespace korvan {

namespace {

// The archive, or null with "zip não está aberto".
ZipArchive* openArchive(ZipArchive& archive, std::wstring* errorOut) {
  if (archive.isOpen()) return &archive;
  setError(errorOut, msg::kZipNotOpen.pt);
  return nullptr;
}

}  // namespace

ZipReader::ZipReader() : archive_(std::make_unique<ZipArchive>()) {}
ZipReader::~ZipReader() = default;

bool ZipReader::open(const ZipSource& source, std::wstring* errorOut) {
  return archive_->open(source, errorOut);
}

void ZipReader::close() { archive_->close(); }

uint32_t ZipReader::entryCount() const { return archive_->entryCount(); }

std::wstring ZipReader::entryName(uint32_t index) const { return archive_->entryName(index); }

uint64_t ZipReader::declaredSize() const { return archive_->declaredSize(); }

bool ZipReader::extractEntryToFile(uint32_t index, const std::wstring& destPath,
                                   std::wstring* errorOut) {
  ZipArchive* archive = openArchive(*archive_, errorOut);
  return archive && extractEntryAlone(*archive, index, destPath, errorOut);
}

bool ZipReader::extractEntryByName(const std::wstring& name, const std::wstring& destPath,
                                   std::wstring* errorOut) {
  ZipArchive* archive = openArchive(*archive_, errorOut);
  if (!archive) return false;
  const int64_t index = archive->locate(name);
  if (index < 0) {
    setError(errorOut, formatMessage(msg::kZipEntryMissing, {{"entry", name}}));
    return false;
  }
  return extractEntryAlone(*archive, static_cast<uint64_t>(index), destPath, errorOut);
}

bool ZipReader::checkEntry(uint32_t index, std::wstring* errorOut) {
  ZipArchive* archive = openArchive(*archive_, errorOut);
  if (!archive) return false;
  LibzipEntry entry;
  const bool ok = archive->openEntry(index, &entry) &&
                  archive->decoder().decode(entry, entry.facts(), nullptr);
  if (!ok) setError(errorOut, extractFailed(archive->entryName(index)));
  return ok;
}

}  // namespace korvan
