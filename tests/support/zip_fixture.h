// Small zip archives written by the tests themselves (libzip's writer).
#pragma once

#include <string>
#include <vector>

namespace korvan::test {

struct ZipEntry {
  std::string name;  // as stored: UTF-8, forward slashes; a trailing '/' makes a folder
  std::string data;
  bool stored = false;  // no compression
};

// Writes the archive to `path` (replacing it); false on any libzip error.
bool writeZip(const std::wstring& path, const std::vector<ZipEntry>& entries);

}  // namespace korvan::test
