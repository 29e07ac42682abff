// The layout check: an archive is hostile until its own records prove it
// sound. Its central directory is found from the end records (zip64 where a
// field is full), parsed with our own code, and every entry's local header
// is read: entries whose stored bytes overlap (the same data counted many
// times is how small archives declare gigabytes), run into the directory or
// disagree with their count are refused. Reads only through ArchiveBytes, so
// any source that serves byte ranges can be checked.
#pragma once

#include <cstdint>
#include <vector>

#include "core/zip/archive_source.h"

namespace korvan {

// Where the central directory is, as the end records say.
struct CentralDirectory {
  uint64_t offset = 0, size = 0, entries = 0;
  uint64_t endRecord = 0;  // where the end record (not a zip64 one) starts
};
bool findCentralDirectory(ArchiveBytes& bytes, CentralDirectory* cd);

// One entry's place, in directory order: its local header, where its stored
// bytes start, how many there are, and its declared (inflated) size.
struct EntryPlace {
  uint64_t local = 0, data = 0, compSize = 0, size = 0;
};

struct ArchiveLayout {
  uint64_t declaredBytes = 0;  // the sum of the entries' declared sizes
  std::vector<EntryPlace> entries;
};

// False for an archive whose records are unreadable, inconsistent or overlap.
bool checkLayout(ArchiveBytes& bytes, ArchiveLayout* out);

}  // namespace korvan
