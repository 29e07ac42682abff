#include "core/zip/entry_names.h"

namespace korvan {

// Any byte but '/' and NUL may appear in a POSIX file name.
bool isReservedPathComponent(std::wstring_view) { return false; }

std::wstring foldedPath(const std::wstring& path) { return path; }

}  // namespace korvan
