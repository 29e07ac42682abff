// The small writers that build zip archives from files (libzip underneath).
// Nothing in the installer calls them; the tests build their archives with them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/os/failure.h"
#include "core/zip/zip_reader.h"  // ZipProgress

namespace korvan {

struct ZipSourceEntry {
  std::wstring archiveName;  // stored as UTF-8
  std::wstring sourcePath;
};

bool readWholeFile(const std::wstring& path, std::vector<uint8_t>* out, Failure* errorOut);
bool createZipInMemory(const std::vector<ZipSourceEntry>& entries, std::vector<uint8_t>* out,
                       Failure* errorOut);
// Progress comes before each entry's data is written. A failure leaves no
// file at `zipPath`.
bool createZipFile(const std::wstring& zipPath, const std::vector<ZipSourceEntry>& entries,
                   const ZipProgress& progress, Failure* errorOut);

// An archive of entries held in memory, in this order, each deflated or
// stored; empty when libzip refuses.
struct ZipBytesEntry {
  std::string name;  // stored as UTF-8
  std::string data;
  bool store = false;
};
std::string zipOfBytes(const std::vector<ZipBytesEntry>& entries);

}  // namespace korvan
