// Extraction: the folder walk (extract.cpp: entry names, free space, the
// folders the run makes) and each entry's steps, taken by the workers
// (entry_workers.h) or the calling thread, with files landing in entry
// order (landing_log.h).
#pragma once

#include <cstdint>
#include <string>

#include "core/os/failure.h"
#include "core/zip/zip_archive.h"

namespace korvan {

// One entry with no worker thread: every step is taken here, at once.
bool extractEntryAlone(ZipArchive& archive, uint64_t index, const std::wstring& destPath,
                       Failure* errorOut);

}  // namespace korvan
