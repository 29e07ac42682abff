// korvan-pack seal: a copy of an archive whose central directory gives each
// file entry its SHA-256 (core/zip/seal.h has the field and its layout).
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "core/zip/seal.h"

namespace korvan::pack {

// Told after each file entry hashed: how many are done, of how many.
using SealProgress = std::function<void(size_t done, size_t total)>;

// Writes the sealed copy of `in` into `out`, a new file the caller made and
// deletes on failure: the bytes before the directory copied as they are,
// then the sealed directory and end records. `sealed` gets what the copy
// carries as read back; `problem` why not, in English, as the end of a
// sentence that starts with the archive's name.
bool writeSealedArchive(const std::wstring &in, const std::wstring &out, ArchiveSealState *sealed,
                        std::string *problem, const SealProgress &progress = {});

}  // namespace korvan::pack
