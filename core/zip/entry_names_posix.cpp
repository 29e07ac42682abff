#include <functional>

#include "core/zip/entry_names.h"

namespace korvan {

// Any byte but '/' and NUL may appear in a POSIX file name.
bool isReservedPathComponent(std::wstring_view) { return false; }

size_t destinationKey(const std::wstring& path) { return std::hash<std::wstring>{}(path); }

}  // namespace korvan
