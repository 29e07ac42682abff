#include <windows.h>

#include "core/zip/entry_names.h"

namespace korvan {

// ':' would name an alternate data stream (or a drive); devices, reserved
// characters and a trailing dot or space are refused as Windows would.
bool isReservedPathComponent(std::wstring_view component) {
  return windowsComponentFault(component) != WindowsNameFault::None;
}

// The invariant locale's upper case, as the file system compares names
// (the C library's towupper maps ASCII alone in the "C" locale).
std::wstring foldedPath(const std::wstring& path) {
  std::wstring folded(path.size(), L'\0');
  if (!path.empty() &&
      LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, path.data(), static_cast<int>(path.size()),
                    folded.data(), static_cast<int>(folded.size()), nullptr, nullptr,
                    0) != static_cast<int>(path.size())) {
    folded = path;
    for (wchar_t& c : folded)
      if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - 32);
  }
  return folded;
}

}  // namespace korvan
