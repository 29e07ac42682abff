// isSafeEntryName: the portable part of the rule; the platform's reserved
// names are in entry_names_<os>.cpp.
#include "core/zip/entry_names.h"

#include "core/zip/zip_reader.h"

namespace korvan {

namespace {

bool isAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

}  // namespace

bool isSafeEntryName(const std::wstring& name) {
  if (name.empty() || name[0] == L'/' || name[0] == L'\\') return false;            // rooted, UNC
  if (name.size() >= 2 && name[1] == L':' && isAsciiLetter(name[0])) return false;  // drive
  size_t start = 0;
  for (;;) {
    const size_t end = name.find_first_of(L"/\\", start);
    const std::wstring_view part(name.data() + start,
                                 (end == std::wstring::npos ? name.size() : end) - start);
    if (part == L".." || isReservedPathComponent(part)) return false;
    if (end == std::wstring::npos) return true;
    start = end + 1;
  }
}

}  // namespace korvan
