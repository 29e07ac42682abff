// The zip component's door: reading archives and extracting them below a
// folder. Inside the folder: the archive source (archive_source.h), the
// layout check (layout.h), entry decoding (entry_decoder.h), extraction
// (extract.h, entry_names.h), the workers that land its files
// (entry_workers.h), and an archive extracted as it downloads
// (zip_directory.h, stream_extract.h). The writers the tests build archives with are in
// tests/support/zip_writer.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/os/failure.h"
#include "core/os/file.h"
#include "core/os/sha256.h"

namespace korvan {

class ZipArchive;
class EntryDecoder;
class EntryInput;
struct EntryFacts;

// An archive to read: a whole file, or the window of a file that holds it
// between other bytes (an offline package carries its archive between the
// program and the footer). Read in place, through the file layer.
struct ZipSource {
  static constexpr uint64_t kToEnd = ~uint64_t{0};
  ZipSource(std::wstring p) : path(std::move(p)) {}  // NOLINT: a path is a whole file
  ZipSource(const wchar_t* p) : path(p) {}           // NOLINT
  ZipSource(std::wstring p, uint64_t at, uint64_t count)
      : path(std::move(p)), offset(at), size(count) {}
  std::wstring path;
  uint64_t offset = 0;
  uint64_t size = kToEnd;  // kToEnd: up to the end of the file
};

// "zip inválido ou corrompido: " + path: what cannot be read as an archive
// (a damaged or hostile one, or a window that misses it).
Failure zipCorrupt(const std::wstring& path);

// Called for each file entry, in entry order, on the extracting thread, as
// its turn to land comes (every earlier file is in place): the entry's
// stored name (with its forward slashes), its central-directory index and
// the count of all entries. On one thread that is before it is written;
// workers may have written it already.
using ZipProgress = std::function<void(const std::wstring& name, uint32_t index, uint32_t count)>;

class ZipReader {
 public:
  ZipReader();
  ~ZipReader();
  ZipReader(const ZipReader&) = delete;
  ZipReader& operator=(const ZipReader&) = delete;

  // Reopening closes first. Archives whose entries share or overlap their
  // stored bytes are refused as corrupt, before anything is extracted.
  // A window that runs past the end of the file fails as unreadable.
  bool open(const ZipSource& source, Failure* errorOut);
  void close();

  // 0 when not open. Directory entries count.
  uint32_t entryCount() const;
  // Decoded as UTF-8 whatever the entry's flags say; empty when not open.
  std::wstring entryName(uint32_t index) const;
  // The sum of the entries' declared (uncompressed) sizes; 0 when not open.
  uint64_t declaredSize() const;
  // One entry's declared (uncompressed) size; 0 past the last or when not open.
  uint64_t entrySize(uint32_t index) const;

  // Writes the entry into a new file (replacing one that exists), creating
  // missing parent folders, and verifies its size and CRC-32. Memory stays
  // bounded whatever the entry's size. A failure leaves no file behind.
  bool extractEntryToFile(uint32_t index, const std::wstring& destPath, Failure* errorOut);
  bool extractEntryByName(const std::wstring& name, const std::wstring& destPath,
                          Failure* errorOut);
  // Inflates the entry and verifies its size and CRC-32 as extraction does,
  // keeping none of it: a publisher's check of a finished archive.
  bool checkEntry(uint32_t index, Failure* errorOut);
  // checkEntry for each of `indexes`, on extraction's workers (largest
  // first, each with its own reader of the archive): the indexes that fail,
  // ascending. `checked`, when given, is told how many are done after each,
  // one call at a time.
  std::vector<uint32_t> checkEntries(const std::vector<uint32_t>& indexes,
                                     const std::function<void(size_t checked)>& checked = {},
                                     unsigned workers = defaultCheckWorkers());
  // checkEntries that also hashes what each entry inflates to: (*digests)[k]
  // is the SHA-256 of entry indexes[k], meaningful unless that entry failed.
  std::vector<uint32_t> hashEntries(const std::vector<uint32_t>& indexes,
                                    std::vector<Sha256Digest>* digests,
                                    const std::function<void(size_t checked)>& checked = {},
                                    unsigned workers = defaultCheckWorkers());
  static unsigned defaultCheckWorkers();

 private:
  // Decodes entry indexes[job] from `in`, by `facts`, with `decoder`.
  using DecodeOne =
      std::function<bool(EntryDecoder& decoder, EntryInput& in, const EntryFacts& facts, size_t job)>;
  std::vector<uint32_t> decodeEntries(const std::vector<uint32_t>& indexes,
                                      const DecodeOne& decode,
                                      const std::function<void(size_t checked)>& checked,
                                      unsigned workers);
  std::unique_ptr<ZipArchive> archive_;
};

// Every file entry below `targetDir`, in central-directory order; stops at the
// first failure (files written before it stay). Directory entries only shape
// folders; entry names that would leave `targetDir` are refused. An archive
// without any file entry, or adding more bytes than the volume of
// `targetDir` has free (asked of `volume`), is refused before anything is
// written. What it adds: each entry's size less the file it replaces, plus
// the largest entry that replaces one (written beside it until the move).
// Part files an ended run left in the folders it writes into are deleted
// first.
bool extractZipToFolder(const ZipSource& zip, const std::wstring& targetDir,
                        const ZipProgress& progress, Failure* errorOut);
bool extractZipToFolder(const ZipSource& zip, const std::wstring& targetDir,
                        const ZipProgress& progress, Failure* errorOut, const VolumeQuery& volume);

// How extraction uses the machine. The defaults are the installer's;
// benchmarks and tests change them.
struct ExtractOptions {
  // Threads that take whole entries (read, inflate, check, write, close),
  // largest first, beside the calling thread, which posts progress in entry
  // order; 0 or 1 does everything on the calling thread, in entry order. By
  // default one more than the processors this process may use, at most
  // kMaxWorkers; none on a single processor.
  unsigned workers = defaultWorkers();
  static constexpr unsigned kMaxWorkers = 4;
  static unsigned defaultWorkers();
  // Inflated bytes held in memory at once, not yet written; an entry that
  // would hold more streams through one block instead.
  uint64_t inFlightBytes = uint64_t{64} << 20;
  // Told the bytes held after each charge against inFlightBytes: a seam
  // for tests.
  std::function<void(uint64_t held)> onHeld;
  // Runs just before each extracted file is closed, with its destination,
  // on the thread that closes it; false fails that close as the system
  // would. A seam for tests (a failing close) and for the benchmark's model
  // of a costly close.
  std::function<bool(const std::wstring& destPath)> beforeClose;
  // Every file entry must carry its SHA-256 in the directory (core/zip/seal.h):
  // the archive's URL is sealed. Without it, an archive any of whose file
  // entries carries one is held to the same. Each entry's bytes are hashed
  // as they are decoded and must match before the file lands.
  bool sealed = false;
};
bool extractZipToFolder(const ZipSource& zip, const std::wstring& targetDir,
                        const ZipProgress& progress, Failure* errorOut, const VolumeQuery& volume,
                        const ExtractOptions& options);

// Directory entries (a name ending in '/') only shape folders; everything
// else is a file.
bool isFileEntry(const std::wstring& name);

// True when `name` stays below the folder it is extracted into: relative, no
// drive or UNC prefix, no ".." component, and nothing the platform would read
// as a device or stream. On Windows, also nothing windowsNameFault finds.
// Names the installer keeps for itself (its lock file, part files) are
// refused too, in any case.
bool isSafeEntryName(const std::wstring& name);

// Windows' own rules for an entry name, judged alike on every platform: the
// publisher's check runs on Linux and must refuse what players' Windows
// would. Both '/' and '\' separate components there.
enum class WindowsNameFault {
  None,
  // CON, PRN, AUX, NUL, COM1-9, LPT1-9 (and CONIN$, CONOUT$), in any case,
  // with or without an extension.
  Device,
  // One of < > : " | ? * or a control character.
  ReservedCharacter,
  // A component ending in '.' or ' ' ("." and ".." aside): Windows drops the
  // ending, so the file lands under another name.
  TrailingDotOrSpace,
};
// The first fault found, component by component.
WindowsNameFault windowsNameFault(std::wstring_view name);

// Names Windows would take for one file: equal but for case (Latin, Greek
// and Cyrillic letters) and the separator used. Each pair is the index of
// the first such name and of a later one, in the later one's order; an exact
// repeat is a pair too.
std::vector<std::pair<size_t, size_t>> caseCollisions(const std::vector<std::wstring>& names);

}  // namespace korvan
