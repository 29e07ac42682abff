// Conversions between UTF-8 byte strings (JSON text, zip entry names) and the
// program's wide strings, and between wide strings and the UTF-16 code units
// stored in the package footer.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace korvan {

// Empty in, empty out; bytes that are not UTF-8 become U+FFFD.
std::wstring utf8ToWide(std::string_view utf8);
// Unpaired surrogates (or, where wchar_t is 32-bit, values that are no
// character) become U+FFFD.
std::string wideToUtf8(std::wstring_view wide);

// wchar_t is UTF-16 on Windows and UTF-32 elsewhere; the footer is UTF-16 on
// every platform.
std::wstring utf16ToWide(std::u16string_view units);
std::u16string wideToUtf16(std::wstring_view wide);

// ASCII digits only (no sign, no blanks) that fit 64 bits; false otherwise,
// leaving `value` as it was.
bool parseDecimal(std::wstring_view text, uint64_t* value);

}  // namespace korvan
