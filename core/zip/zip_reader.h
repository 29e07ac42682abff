// Reading zip archives and extracting them below a folder (libzip underneath).
// The writers the tests build archives with are in tests/support/zip_writer.h.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/os/file.h"

struct zip;
struct zip_file;
struct zip_stat;

namespace korvan {

class EntryWriters;
enum class Destination;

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

// Called before each file entry is written: the entry's stored name (with its
// forward slashes), its central-directory index and the count of all entries.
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
  bool open(const ZipSource& source, std::wstring* errorOut);
  void close();

  // 0 when not open. Directory entries count.
  uint32_t entryCount() const;
  // Decoded as UTF-8 whatever the entry's flags say; empty when not open.
  std::wstring entryName(uint32_t index) const;
  // The sum of the entries' declared (uncompressed) sizes; 0 when not open.
  uint64_t declaredSize() const { return declaredBytes_; }

  // Writes the entry into a new file (replacing one that exists), creating
  // missing parent folders, and verifies its size and CRC-32. Memory stays
  // bounded whatever the entry's size. A failure leaves no file behind.
  bool extractEntryToFile(uint32_t index, const std::wstring& destPath, std::wstring* errorOut);
  bool extractEntryByName(const std::wstring& name, const std::wstring& destPath,
                          std::wstring* errorOut);
  // The same, handing the file to `writers` to be written (a small entry,
  // inflated and checked in memory) or closed (a large one, written here)
  // and moved into place; `where` says what may be at the destination.
  // False when the entry or an earlier file failed.
  bool extractEntryVia(uint32_t index, const std::wstring& destPath, Destination where,
                       EntryWriters& writers, std::wstring* errorOut);
  // Inflates the entry and verifies its size and CRC-32 as extraction does,
  // keeping none of it: a publisher's check of a finished archive.
  bool checkEntry(uint32_t index, std::wstring* errorOut);

 private:
  struct Inflater;
  struct Sink;
  bool extract(uint64_t index, const std::wstring& destPath, Destination where,
               EntryWriters& writers, std::wstring* errorOut);
  bool extractAlone(uint64_t index, const std::wstring& destPath, std::wstring* errorOut);
  zip_file* openEntry(uint64_t index, struct zip_stat* st, bool* deflated);
  // A null `out` inflates and verifies without writing.
  bool decode(zip_file* entry, const struct zip_stat& st, bool deflated, Sink* out);
  bool copyTo(zip_file* entry, Sink* out, uint64_t size, bool sizeKnown);
  bool inflateWhole(zip_file* entry, Sink* out, uint64_t size, uint64_t compSize, uint32_t crc);
  bool inflateStream(zip_file* entry, Sink* out, uint64_t size, uint32_t crc);
  bool ensureBlock(uint64_t size);
  Inflater* inflater();

  zip* archive_ = nullptr;
  uint64_t declaredBytes_ = 0;
  uint64_t declaredEntries_ = 0;
  // Buffers per reader, reused by every entry it extracts.
  std::unique_ptr<unsigned char[]> block_;
  size_t blockSize_ = 0;
  std::unique_ptr<Inflater> inflater_;
};

// Every file entry below `targetDir`, in central-directory order; stops at the
// first failure (files written before it stay). Directory entries only shape
// folders; entry names that would leave `targetDir` are refused. An archive
// without any file entry, or declaring more bytes than the volume of
// `targetDir` has free (asked of `volume`), is refused before anything is
// written.
bool extractZipToFolder(const ZipSource& zip, const std::wstring& targetDir,
                        const ZipProgress& progress, std::wstring* errorOut);
bool extractZipToFolder(const ZipSource& zip, const std::wstring& targetDir,
                        const ZipProgress& progress, std::wstring* errorOut,
                        const VolumeQuery& volume);

// How extraction hands its files to the system. The defaults are the
// installer's; benchmarks and tests change them.
struct ExtractOptions {
  // Threads that create, write, close and move files beside the extraction
  // thread; 0 does all of it on the extraction thread. By default 4, or 3
  // on fewer than 4 processors (a fourth then costs more than it saves
  // natively; 3 still overlap three slow closes).
  unsigned writerThreads = defaultWriterThreads();
  static unsigned defaultWriterThreads();
  // Runs just before each extracted file is closed, with its destination,
  // on the thread that closes it; false fails that close as the system
  // would. A seam for tests (a failing close) and for the benchmark's model
  // of a costly close.
  std::function<bool(const std::wstring& destPath)> beforeClose;
};
bool extractZipToFolder(const ZipSource& zip, const std::wstring& targetDir,
                        const ZipProgress& progress, std::wstring* errorOut,
                        const VolumeQuery& volume, const ExtractOptions& options);

// True when `name` stays below the folder it is extracted into: relative, no
// drive or UNC prefix, no ".." component, and nothing the platform would read
// as a device or stream.
bool isSafeEntryName(const std::wstring& name);

}  // namespace korvan
