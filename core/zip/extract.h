// Extraction: the folder walk (extract.cpp: entry names, free space, the
// folders made on the way) and the hand-over of each decoded entry to the
// writers (entry_writers.h), which land its file.
#pragma once

#include <cstdint>
#include <string>

#include "core/zip/destination.h"
#include "core/zip/entry_writers.h"
#include "core/zip/zip_archive.h"

namespace korvan {

// Decodes the entry and hands its file to `writers` to be written (a small
// entry, inflated and checked in memory) or closed (a large one, written
// here) and moved into place; `where` says what may be at the destination.
// False when the entry or an earlier file failed.
bool extractEntry(ZipArchive& archive, uint64_t index, const std::wstring& destPath,
                  Destination where, EntryWriters& writers, std::wstring* errorOut);

// One entry with no writer thread: every step is taken here, at once.
bool extractEntryAlone(ZipArchive& archive, uint64_t index, const std::wstring& destPath,
                       std::wstring* errorOut);

}  // namespace korvan
