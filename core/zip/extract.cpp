#include "core/zip/extract.h"

#include <algorithm>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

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

// An entry's destination below `targetDir`, with the platform's separator.
void destinationOf(const std::wstring& targetDir, const std::wstring& name, std::wstring* dest) {
  dest->assign(targetDir);
  dest->push_back(kPathSeparator);
  for (const wchar_t c : name) dest->push_back(c == L'/' ? kPathSeparator : c);
}

// Destinations by key (hashed: a collision only costs a move, or a few bytes
// of the free-space estimate).
size_t keyOf(const std::wstring& foldedDest) { return std::hash<std::wstring>{}(foldedDest); }

uint64_t addCapped(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// Surveys the folders the archive writes into that exist already, deleting
// the part files an ended run left there, and returns the bytes the run
// adds to the volume: each entry's size less the regular file it replaces
// (never below 0), plus the largest entry that replaces one (its part file
// lives beside the old file until the move). A fresh install adds what its
// entries declare.
uint64_t surveyTarget(const ZipArchive& archive, const std::wstring& targetDir) {
  constexpr uint64_t kNothing = ~uint64_t{0};
  std::unordered_map<size_t, uint64_t> there;  // by destination: the file's size, or kNothing
  std::unordered_map<std::wstring, std::wstring> folders;  // folded: as the archive spells it
  std::vector<std::pair<uint32_t, size_t>> files;          // entry index, destination
  uint64_t needed = 0;
  std::wstring dest;
  const uint32_t count = archive.entryCount();
  for (uint32_t index = 0; index < count; ++index) {
    const std::wstring name = archive.entryName(index);
    if (!isFileEntry(name) || !isSafeEntryName(name)) {
      needed += archive.entrySize(index);  // the sum of all fits: the layout check summed them
      continue;
    }
    destinationOf(targetDir, name, &dest);
    const std::wstring folded = foldedPath(dest);
    const size_t cut = folded.find_last_of(kPathSeparator);
    folders.emplace(folded.substr(0, cut), dest.substr(0, cut));
    const size_t key = keyOf(folded);
    there.emplace(key, kNothing);
    files.emplace_back(index, key);
  }
  for (const auto& spelled : folders) {
    const std::wstring& folder = spelled.second;
    surveyFolder(folder, [&](const std::wstring& name, uint64_t size) {
      const auto file = there.find(keyOf(foldedPath(folder + kPathSeparator + name)));
      if (file != there.end()) file->second = size;
    });
  }
  uint64_t largestReplacing = 0;
  for (const auto& [index, key] : files) {
    const uint64_t size = archive.entrySize(index);
    uint64_t& old = there[key];
    if (old == kNothing) {
      needed += size;
    } else {
      needed += size > old ? size - old : 0;
      largestReplacing = std::max(largestReplacing, size);
    }
    old = size;  // a repeated name replaces the earlier entry's file
  }
  return addCapped(needed, largestReplacing);
}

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
  removePartFiles(destPath);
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
  const uint64_t needed = surveyTarget(archive, targetDir);
  uint64_t available = 0;
  if (availableBytesNear(targetDir, volume, &available) && needed > available) {
    constexpr uint64_t kMiB = 1024 * 1024;
    setError(errorOut, formatMessage(msg::kZipNoSpace,
                                     {{"dir", targetDir},
                                      {"need", std::to_wstring(needed / kMiB + (needed % kMiB != 0))},
                                      {"free", std::to_wstring(available / kMiB)}}));
    return false;
  }
  // Each folder is made once, before its first file, and remembered (as the
  // file system compares names) with whether this run created it: a file in
  // a new folder replaces nothing, so it is created without asking its
  // destination first.
  std::unordered_map<std::wstring, bool> folders;
  // Every destination written this run: a repeated one (also as two names
  // that differ only in case, on Windows) is written beside the first and
  // moved over it, never asked again while the first may still be open.
  std::unordered_set<size_t> written;
  std::wstring dest, error;
  EntryWriters writers(options.writerThreads, kWriterQueueBytes, options.beforeClose);
  bool ok = true;
  for (uint32_t index = 0; index < count && ok; ++index) {
    const std::wstring name = archive.entryName(index);
    // Folders come into being as parents of the files below them.
    if (!isFileEntry(name)) continue;
    if (!isSafeEntryName(name)) {
      error = formatMessage(msg::kZipBadPath, {{"entry", name}});
      ok = false;
      break;
    }
    if (progress) progress(name, index, count);
    destinationOf(targetDir, name, &dest);
    const std::wstring folded = foldedPath(dest);
    const size_t cut = folded.find_last_of(kPathSeparator);
    auto known = folders.find(folded.substr(0, cut));
    if (known == folders.end()) {
      bool created = false;
      const bool made = createDirectories(dest.substr(0, cut), &created);
      known = folders.emplace(folded.substr(0, cut), made && created).first;
    }
    Destination where = known->second ? Destination::Fresh : Destination::MayExist;
    if (!written.insert(keyOf(folded)).second) where = Destination::Repeated;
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

bool isFileEntry(const std::wstring& name) { return !name.empty() && name.back() != L'/'; }

}  // namespace korvan
