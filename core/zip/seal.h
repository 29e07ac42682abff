// The seal: each file entry's SHA-256 in the archive's central directory,
// and the directory's own SHA-256 in the archive's URL. The package is what
// the publisher signs; its URL's digest covers the directory, the directory
// covers every entry's bytes, so nothing on the server can change what
// installs without failing a check.
//
// The field, in a central-directory record's extra field only (local
// headers and everything before the directory stay as they were, so every
// other zip reader reads a sealed archive as before):
//   header ID  0x564B ("KV" on disk), u16 little-endian
//   data size  33, u16 little-endian
//   version    1, one byte
//   digest     32 bytes, the SHA-256 of the entry's uncompressed bytes
// The URL's fragment: "#sha256=" and 64 lowercase hex digits, the SHA-256
// of the archive's bytes from the first byte of its central directory to
// its end (directory, zip64 records, end record, comment). Clients never
// send a fragment to the server.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/os/sha256.h"
#include "core/zip/archive_bytes.h"
#include "core/zip/zip_directory.h"
#include "core/zip/zip_reader.h"

namespace korvan {

inline constexpr uint16_t kSealFieldId = 0x564B;
inline constexpr uint8_t kSealVersion = 1;
inline constexpr uint16_t kSealDataSize = 1 + 32;
inline constexpr wchar_t kSealFragment[] = L"#sha256=";

// What a record's extra field says of its entry's digest.
enum class EntrySeal {
  Missing,    // no field of ours
  Malformed,  // ours, but of another size or version, or ours twice
  Present,
};
// Walks the extra field's sub-fields (up to the first that does not fit).
EntrySeal readEntrySeal(const unsigned char *extra, size_t length, Sha256Digest *out);
// The same for an entry of a directory read by readDirectory().
EntrySeal readEntrySeal(const ZipDirectory &dir, const DirectoryEntry &entry, Sha256Digest *out);

// The digest a URL's fragment carries.
enum class UrlSeal {
  None,       // no fragment, or one that is not ours
  Sealed,     // "#sha256=" + 64 lowercase hex digits
  Malformed,  // "#sha256=" followed by anything else
};
UrlSeal readUrlSeal(std::wstring_view url, Sha256Digest *out);
// `url` with "#sha256=<hex>" appended.
std::wstring sealedUrl(std::wstring_view url, const Sha256Digest &digest);

// The SHA-256 of the archive's bytes from `from` to its end, read in blocks.
bool hashArchiveTail(ArchiveBytes &bytes, uint64_t from, Sha256Digest *out);
// The digest a URL carries for the archive: its bytes from its central
// directory's first byte on. False when no directory is found or a read fails.
bool directorySeal(ArchiveBytes &bytes, Sha256Digest *out);
// The same for a directory read by readDirectory() from `bytes`: its records
// as read, then the bytes after them, so a download asks for no byte twice.
bool directorySeal(const ZipDirectory &dir, ArchiveBytes &bytes, Sha256Digest *out);
// The same for an archive on disk.
bool directorySeal(const ZipSource &zip, Sha256Digest *out);

// An archive's tail from its directory on, sealed: each record's field of
// ours dropped, then a new one put first in its extra field where
// `digests[i]` (directory order) holds one; the end records (and zip64
// record and locator) updated for the directory's new size. Everything
// before the directory is unchanged by construction. Empty `problem` on
// success; otherwise why not, in English.
struct SealedTail {
  uint64_t directoryOffset = 0;  // bytes before it stay as they are
  std::string bytes;             // the new tail, to the archive's end
};
bool sealArchiveTail(ArchiveBytes &bytes, const std::vector<std::optional<Sha256Digest>> &digests,
                     SealedTail *out, std::string *problem);
bool sealArchiveTail(const ZipSource &zip, const std::vector<std::optional<Sha256Digest>> &digests,
                     SealedTail *out, std::string *problem);

// What an archive carries: its directory's digest (what its URL carries)
// and how many of its file entries carry a well-formed seal of their own.
struct ArchiveSealState {
  Sha256Digest directory{};
  size_t files = 0, sealed = 0;
  std::wstring firstUnsealed;  // a file entry without one, when any
};
// False when the archive cannot be opened or its directory read.
bool readArchiveSeal(const ZipSource &zip, ArchiveSealState *out);

}  // namespace korvan
