/*
 * Writes a test archive with libzip to a temporary narrow path, then moves it to the requested
 * wide path. Entries are added in order: a name ending in '/' becomes a folder, and every other
 * name takes the entry's bytes, deflated unless marked stored.
 */
#include "tests/support/zip_fixture.h"

#include <zip.h>

#include <cstdio>
#include <filesystem>

#include "tests/support/temp_dir.h"

namespace korvan::test {

bool writeZip(const std::wstring& path, const std::vector<ZipEntry>& entries) {
  // libzip opens by narrow path; write next to a temp name it can open, then move.
  const auto tmp = std::filesystem::temp_directory_path() /
                   ("korvan-fixture-" + std::to_string(reinterpret_cast<uintptr_t>(&entries)) + ".zip");
  int error = 0;
  zip_t* z = zip_open(tmp.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!z) return false;
  bool ok = true;
  for (const auto& e : entries) {
    if (!e.name.empty() && e.name.back() == '/') {
      ok = ok && zip_dir_add(z, e.name.c_str(), ZIP_FL_ENC_UTF_8) >= 0;
      continue;
    }
    // The bytes are not copied: libzip reads them at zip_close, while the caller's vector is still
    // alive.
    zip_source_t* src = zip_source_buffer(z, e.data.data(), e.data.size(), 0);
    if (!src) {
      ok = false;
      break;
    }
    const zip_int64_t index = zip_file_add(z, e.name.c_str(), src, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
    if (index < 0) {
      // zip_file_add did not take the source on failure, so it is freed here.
      zip_source_free(src);
      ok = false;
      break;
    }
    if (e.stored) zip_set_file_compression(z, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  if (!ok) {
    zip_discard(z);
    return false;
  }
  // zip_discard is only reached when zip_close fails, which leaves the archive open.
  if (zip_close(z) != 0) {
    zip_discard(z);
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(tmp, fsPath(path), ec);
  if (ec) {  // across file systems
    // The result then rests on the copy's error code; the temporary file is removed either way.
    std::filesystem::copy_file(tmp, fsPath(path), std::filesystem::copy_options::overwrite_existing, ec);
    std::filesystem::remove(tmp);
  }
  return !ec;
}

}  // namespace korvan::test
