#include "core/os/text.h"
#include "core/zip/zip_platform.h"

namespace korvan {

// Any byte but '/' and NUL may appear in a POSIX file name.
bool isReservedPathComponent(std::wstring_view) { return false; }

zip_source_t* namedZipSourceForWriting(const std::wstring& path, zip_error_t* error) {
  return zip_source_file_create(wideToUtf8(path).c_str(), 0, -1, error);
}

}  // namespace korvan
