/*
 * Windows versions of the UTF-8 and wide-string conversions: each first asks the API for the
 * output length with a null buffer, then converts into a string of exactly that size.
 */
#include <windows.h>

#include <climits>

#include "core/os/text.h"

namespace korvan {

std::wstring utf8ToWide(std::string_view utf8) {
  // The API takes int lengths, so longer input yields an empty string, just as empty input or a
  // failed measure does.
  if (utf8.empty() || utf8.size() > INT_MAX) return {};
  const int inLen = static_cast<int>(utf8.size());
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLen, nullptr, 0);
  if (n <= 0) return {};
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), inLen, out.data(), n);
  return out;
}

std::string wideToUtf8(std::wstring_view wide) {
  if (wide.empty() || wide.size() > INT_MAX) return {};
  const int inLen = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLen, nullptr, 0, nullptr, nullptr);
  if (n <= 0) return {};
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), inLen, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace korvan
