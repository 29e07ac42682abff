#include <windows.h>

#include "core/zip/destination.h"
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

bool surveyFolder(const std::wstring& folder,
                  const std::function<void(const std::wstring& name, uint64_t size)>& seen) {
  WIN32_FIND_DATAW item;
  HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &item,
                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    if (item.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    const std::wstring name = item.cFileName;
    if (isPartFileName(name))
      DeleteFileW((folder + L"\\" + name).c_str());
    else if (!(item.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))  // a link: replaced itself
      seen(name, static_cast<uint64_t>(item.nFileSizeHigh) << 32 | item.nFileSizeLow);
  } while (FindNextFileW(find, &item));
  FindClose(find);
  return true;
}

}  // namespace korvan
