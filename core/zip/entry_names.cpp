// isSafeEntryName: the portable part of the rule; the platform's reserved
// names are in entry_names_<os>.cpp. Windows' own rules, judged alike on
// every platform.
#include "core/zip/entry_names.h"

#include <unordered_map>

#include "core/os/file.h"
#include "core/os/file_lock.h"
#include "core/zip/destination.h"

namespace korvan {

namespace {

bool isAsciiLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

wchar_t upperAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - 32) : c; }

bool equalsAsciiNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  return true;
}

// CON, NUL, COM1… name devices in any folder, with or without an extension
// (and spaces before it).
bool isDeviceName(std::wstring_view component) {
  std::wstring_view base = component.substr(0, component.find(L'.'));
  while (!base.empty() && base.back() == L' ') base.remove_suffix(1);
  for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
    if (equalsAsciiNoCase(base, device)) return true;
  if (base.size() == 4 && base[3] >= L'1' && base[3] <= L'9')
    return equalsAsciiNoCase(base.substr(0, 3), L"COM") ||
           equalsAsciiNoCase(base.substr(0, 3), L"LPT");
  return false;
}

// Upper case as Windows compares file names, for the letters game files are
// named with: Latin (with Latin-1 and Latin Extended-A), Greek, Cyrillic.
// The same on every host, unlike the C library's, which follows the locale.
wchar_t upperForNames(wchar_t c) {
  const auto u = static_cast<uint32_t>(c);
  if (u < 0x80) return upperAscii(c);
  if ((u >= 0xE0 && u <= 0xFE && u != 0xF7) || (u >= 0x3B1 && u <= 0x3CB && u != 0x3C2) ||
      (u >= 0x430 && u <= 0x44F))
    return static_cast<wchar_t>(u - 0x20);
  if (u >= 0x450 && u <= 0x45F) return static_cast<wchar_t>(u - 0x50);
  switch (u) {
    case 0xFF: return static_cast<wchar_t>(0x178);
    case 0x131: return L'I';
    case 0x17F: return L'S';
    case 0x3C2: return static_cast<wchar_t>(0x3A3);
    case 0x3AC: return static_cast<wchar_t>(0x386);
    case 0x3AD: case 0x3AE: case 0x3AF: return static_cast<wchar_t>(u - 0x25);
    case 0x3CC: return static_cast<wchar_t>(0x38C);
    case 0x3CD: case 0x3CE: return static_cast<wchar_t>(u - 0x3F);
    default: break;
  }
  // Latin Extended-A: upper and lower case alternate, the upper first but
  // in 0x139-0x148 and 0x179-0x17E.
  const bool oddUpper = (u >= 0x139 && u <= 0x148) || (u >= 0x179 && u <= 0x17E);
  if (u >= 0x100 && u <= 0x17E && u != 0x130 && u != 0x138 && u != 0x149 && u != 0x178 &&
      (u % 2 == 0) == oddUpper)
    return static_cast<wchar_t>(u - 1);
  return c;
}

// Names the installer writes itself beside the game's files: an entry of
// such a name would be deleted with the lock or swept as a leftover part
// file. Judged without case, as Windows compares them, on every host.
bool isOwnName(std::wstring_view component) {
  std::wstring lower(component);
  for (wchar_t& c : lower)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c + 32);
  return lower == kInstallLockName || isPartFileName(lower);
}

}  // namespace

WindowsNameFault windowsComponentFault(std::wstring_view component) {
  if (isDeviceName(component)) return WindowsNameFault::Device;
  for (const wchar_t c : component)
    if (c < 0x20 || std::wstring_view(L"<>:\"|?*").find(c) != std::wstring_view::npos)
      return WindowsNameFault::ReservedCharacter;
  if (!component.empty() && component != L"." && component != L".." &&
      (component.back() == L'.' || component.back() == L' '))
    return WindowsNameFault::TrailingDotOrSpace;
  return WindowsNameFault::None;
}

WindowsNameFault windowsNameFault(std::wstring_view name) {
  size_t start = 0;
  for (;;) {
    const size_t end = name.find_first_of(L"/\\", start);
    const WindowsNameFault fault = windowsComponentFault(name.substr(start, end - start));
    if (fault != WindowsNameFault::None || end == std::wstring_view::npos) return fault;
    start = end + 1;
  }
}

std::vector<std::pair<size_t, size_t>> caseCollisions(const std::vector<std::wstring>& names) {
  std::vector<std::pair<size_t, size_t>> pairs;
  std::unordered_map<std::wstring, size_t> first;
  first.reserve(names.size());
  for (size_t i = 0; i < names.size(); ++i) {
    std::wstring key = names[i];
    for (wchar_t& c : key) c = c == L'\\' ? L'/' : upperForNames(c);
    const auto [at, isNew] = first.emplace(std::move(key), i);
    if (!isNew) pairs.emplace_back(at->second, i);
  }
  return pairs;
}

bool isSafeEntryName(const std::wstring& name) {
  if (name.empty() || name[0] == L'/' || name[0] == L'\\') return false;            // rooted, UNC
  if (name.size() >= 2 && name[1] == L':' && isAsciiLetter(name[0])) return false;  // drive
  size_t start = 0;
  for (;;) {
    const size_t end = name.find_first_of(L"/\\", start);
    const std::wstring_view part(name.data() + start,
                                 (end == std::wstring::npos ? name.size() : end) - start);
    if (part == L".." || isReservedPathComponent(part) || isOwnName(part)) return false;
    if (end == std::wstring::npos) return true;
    start = end + 1;
  }
}

bool surveyFolder(const std::wstring& folder,
                  const std::function<void(const FolderItem& item)>& seen) {
  return listFolder(
      folder,
      [&](const FolderItem& item) {
        if (item.folder)
          seen(item);
        else if (isPartFileName(item.name))
          deleteFile(folder + kPathSeparator + item.name);
        else if (item.regular)  // a link is replaced itself: nothing of its target counts
          seen(item);
      },
      true);
}

}  // namespace korvan
