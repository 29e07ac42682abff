/*
 * Seals an archive in two passes. First the source is opened, its file entries are hashed with
 * progress reports, and each digest is placed at its entry's index. Then the sealed directory tail
 * is built from those digests, the bytes before the old directory are copied unchanged, and the
 * tail is appended. Last, the copy is read back to confirm that it opens and that every file entry
 * carries a seal. Each failure fills `problem` and returns false.
 */
#include "archive_seal.h"

#include <optional>
#include <vector>

#include "core/os/file.h"
#include "core/zip/zip_reader.h"
#include "pack_checks.h"
#include "package_writer.h"

namespace korvan::pack {

bool writeSealedArchive(const std::wstring &in, const std::wstring &out, ArchiveSealState *sealed,
                        std::string *problem, const SealProgress &progress) {
  ZipReader reader;
  Failure error;
  if (!reader.open(in, &error)) {
    *problem = "cannot be read: " + u8(error.english());
    return false;
  }
  std::vector<uint32_t> fileEntries;
  for (uint32_t i = 0; i < reader.entryCount(); ++i)
    if (isFileEntry(reader.entryName(i))) fileEntries.push_back(i);
  std::vector<Sha256Digest> digests;
  const std::vector<uint32_t> failed = reader.hashEntries(fileEntries, &digests, [&](size_t done) {
    if (progress) progress(done, fileEntries.size());
  });
  if (!failed.empty()) {
    *problem = "cannot be sealed: entry '" + u8(reader.entryName(failed.front())) +
               "' does not decompress or fails its CRC check";
    // Names the first failing entry and counts the rest: three failures add "(and 2 more)".
    if (failed.size() > 1) *problem += " (and " + std::to_string(failed.size() - 1) + " more)";
    return false;
  }
  // Indexed by entry number. Folder entries stay empty, and each file entry gets the digest found
  // at its position in fileEntries.
  std::vector<std::optional<Sha256Digest>> byEntry(reader.entryCount());
  for (size_t k = 0; k < fileEntries.size(); ++k) byEntry[fileEntries[k]] = digests[k];
  // The reader is closed before the archive is used again for the tail and the copy.
  reader.close();

  SealedTail tail;
  std::string why;
  if (!sealArchiveTail(ZipSource(in), byEntry, &tail, &why)) {
    *problem = "cannot be sealed: " + why;
    return false;
  }
  File source = File::openRead(in);
  File target = File::createWrite(out);
  if (!source || !target) {
    *problem = source ? "cannot be sealed: " + u8(out) + " cannot be written" : "cannot be opened";
    return false;
  }
  // Everything before the directory is copied as it is: offsets, local
  // headers and entry bytes stay what every reader already knows.
  if (!copyBytes(source, target, tail.directoryOffset, &error) ||
      !target.writeAll(tail.bytes.data(), tail.bytes.size()) || !target.close()) {
    *problem = "cannot be sealed: writing " + u8(out) + " failed";
    return false;
  }
  source.close();
  // Read back as the installer will: it opens, and every file carries its seal.
  if (!archiveProblem(out).empty() || !readArchiveSeal(out, sealed) ||
      sealed->sealed != fileEntries.size()) {
    *problem = "cannot be sealed: the sealed copy does not read back";
    return false;
  }
  return true;
}

}  // namespace korvan::pack
