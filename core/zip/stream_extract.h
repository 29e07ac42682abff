// Extraction fed by the archive's bytes as they arrive (a download), with no
// copy of the archive on disk: the directory is known first (zip_directory.h),
// then the entries' bytes come in file order and are walked by the
// directory's offsets. Each entry is inflated, checked and landed by the
// same steps, workers and rules as an archive on disk (extract_run.h): files
// land in entry order and a failure leaves what one thread would have left.
// Files already installed whole are kept and their bytes not asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/os/failure.h"
#include "core/zip/zip_directory.h"
#include "core/zip/zip_reader.h"

namespace korvan {

struct ByteRange {
  uint64_t first = 0, end = 0;  // [first, end) of the archive
};

class StreamExtract {
 public:
  // `archiveName` names the archive in texts (zipCorrupt(archiveName)).
  StreamExtract(ZipDirectory dir, std::wstring archiveName, const ZipProgress& progress,
                const ExtractOptions& options = {});
  ~StreamExtract();  // abandons a run not finished
  StreamExtract(const StreamExtract&) = delete;
  StreamExtract& operator=(const StreamExtract&) = delete;

  // Every entry stored or deflated (or of a method nothing decodes, which
  // the plan refuses), not encrypted, and in the directory's order in the
  // file: otherwise the archive must be read from disk.
  bool streamable() const;
  // Before anything is written: entry names (a bad one stops the run there,
  // as on disk), an archive without files refused, part files of an ended
  // run deleted, files already there whole kept (their size and CRC-32
  // match; checked on the workers), and the free space for the rest.
  // False with the text.
  bool plan(const std::wstring& targetDir, const VolumeQuery& volume, Failure* errorOut);
  uint32_t keptFiles() const;
  uint64_t keptBytes() const;  // inflated sizes of the kept files

  // What must still be fetched, ascending: each entry not kept from its local
  // header to the next entry's (or the directory), neighbours merged when
  // less than kReadThrough lies between them.
  static constexpr uint64_t kReadThrough = 256 * 1024;
  const std::vector<ByteRange>& ranges() const;
  uint64_t bytesToFetch() const;

  // Archive bytes at `at`: the first feed starts at ranges()[0].first, each
  // next at nextOffset() (after a break too: everything simply waits). Local
  // headers that disagree with the directory (another name or method, or a
  // header and stored bytes that do not end before the next entry or the
  // directory) fail with zipCorrupt before their entry writes anything, and
  // as soon as their fixed part says so: no byte past an entry's place is
  // waited for. Blocks while the memory budget is full.
  // Progress is posted here, in entry order, as files land. False once the
  // run has failed: the first failure in entry order.
  bool feed(uint64_t at, const unsigned char* data, size_t count, Failure* errorOut);
  // The next byte wanted: the next range's first once a range is complete.
  uint64_t nextOffset() const;
  uint64_t bytesFed() const;  // of bytesToFetch()
  // Every range fed: waits for every file to land. False with the first
  // failure.
  bool finish(Failure* errorOut);
  // The bytes will not come: the entry half received is dropped, what
  // landed stays, the workers are joined.
  void abandon();

 private:
  struct Run;
  std::unique_ptr<Run> run_;
};

}  // namespace korvan
