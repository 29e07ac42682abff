#include "core/zip/extract.h"

#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/os/error_text.h"
#include "core/os/file.h"
#include "core/zip/entry_names.h"

namespace korvan {

namespace {

// Entries up to this size are handed to the writer threads whole; larger
// ones are written here, and only their close is handed over. The queue of
// handed-over files holds at most kWriterQueueBytes.
constexpr uint64_t kHandedEntrySize = 1u << 20;
constexpr size_t kWriterQueueBytes = 4u << 20;

bool isFileEntry(const std::wstring& name) { return !name.empty() && name.back() != L'/'; }

}  // namespace

bool extractEntry(ZipArchive& archive, uint64_t index, const std::wstring& destPath,
                  Destination where, EntryWriters& writers, std::wstring* errorOut) {
  LibzipEntry entry;
  if (!archive.openEntry(index, &entry)) {
    setError(errorOut, extractFailed(destPath));
    return false;
  }
  const EntryFacts& facts = entry.facts();

  // A small entry is inflated and checked in memory, then written, closed
  // and moved into place by the writers while the next one is inflated.
  if (facts.sizeKnown && facts.size <= kHandedEntrySize) {
    EntryWriters::Buffer data;
    if (!writers.take(static_cast<size_t>(facts.size), &data)) {
      // An earlier file's failure is the one reported.
      if (!writers.failed()) setError(errorOut, extractFailed(destPath));
      return false;
    }
    EntrySink sink;
    sink.memory = data.bytes.get();
    sink.capacity = data.size;
    if (!archive.decoder().decode(entry, facts, &sink) || sink.used != data.size) {
      setError(errorOut, extractFailed(destPath));
      return false;
    }
    writers.writeWhole(destPath, where, std::move(data));
    return true;
  }

  // A large one is written here, beside its destination where something may
  // be there, and only its close and move are handed over. A destination
  // that cannot be replaced stops the entry before any data is written.
  std::wstring part;
  File out = openDestination(destPath, where, &part);
  if (!out) {
    setError(errorOut, cannotCreate(destPath));
    return false;
  }
  EntrySink sink;
  sink.file = &out;
  if (!archive.decoder().decode(entry, facts, &sink)) {
    out.close();
    deleteFile(part.empty() ? destPath : part);
    setError(errorOut, extractFailed(destPath));
    return false;
  }
  writers.closeAndMove(std::move(out), std::move(part), destPath);
  return true;
}

bool extractEntryAlone(ZipArchive& archive, uint64_t index, const std::wstring& destPath,
                       std::wstring* errorOut) {
  EntryWriters here(0, 0, nullptr);
  const bool ok = extractEntry(archive, index, destPath, Destination::MayExist, here, errorOut);
  std::wstring landing;
  if (!here.finish(&landing)) {
    setError(errorOut, landing);
    return false;
  }
  return ok;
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
  ZipArchive archive;
  if (!archive.open(zip, errorOut)) return false;
  const uint32_t count = archive.entryCount();
  // An archive with no file at all would "install" nothing but shortcuts.
  bool anyFile = false;
  for (uint32_t index = 0; index < count && !anyFile; ++index)
    anyFile = isFileEntry(archive.entryName(index));
  if (!anyFile) {
    setError(errorOut, zipCorrupt(zip.path));
    return false;
  }
  uint64_t available = 0;
  if (availableBytesNear(targetDir, volume, &available) && archive.declaredSize() > available) {
    constexpr uint64_t kMiB = 1024 * 1024;
    const uint64_t declared = archive.declaredSize();
    setError(errorOut, L"espaço insuficiente em " + targetDir + L": " +
                           std::to_wstring(declared / kMiB + (declared % kMiB != 0)) +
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
    const std::wstring name = archive.entryName(index);
    // Folders come into being as parents of the files below them.
    if (!isFileEntry(name)) continue;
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
      where = written.insert(destinationKey(dest)).second ? Destination::Fresh
                                                          : Destination::NewFolder;
    ok = extractEntry(archive, index, dest, where, writers, &error);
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
