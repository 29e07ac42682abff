#include <windows.h>

#include <cwctype>
#include <functional>

#include "core/zip/entry_names.h"

namespace korvan {

namespace {

bool equalsAsciiNoCase(std::wstring_view a, std::wstring_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::towupper(a[i]) != std::towupper(b[i])) return false;
  return true;
}

// CON, NUL, COM1… name devices in any folder, with or without an extension.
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

}  // namespace

// ':' would name an alternate data stream (or a drive).
bool isReservedPathComponent(std::wstring_view component) {
  return component.find(L':') != std::wstring_view::npos || isDeviceName(component);
}

size_t destinationKey(const std::wstring& path) {
  std::wstring folded(path);
  for (wchar_t& c : folded) c = static_cast<wchar_t>(std::towupper(c));
  return std::hash<std::wstring>{}(folded);
}

}  // namespace korvan
