/*
 * Converts between UTF-16 code units and wchar_t strings, and parses unsigned decimal text. Where
 * wchar_t is 2 bytes, the conversions copy units unchanged. Otherwise they join surrogate pairs
 * into code points and split them back, putting U+FFFD in place of a lone surrogate or a value
 * above U+10FFFF. parseDecimal accepts only non-empty all-digit text that fits in 64 bits.
 */
#include "core/os/text.h"

namespace korvan {

namespace {
constexpr char32_t kReplacement = 0xFFFD;
bool isSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }
}  // namespace

std::wstring utf16ToWide(std::u16string_view units) {
  if constexpr (sizeof(wchar_t) == 2) {
    return std::wstring(units.begin(), units.end());
  } else {
    std::wstring out;
    out.reserve(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
      char32_t c = units[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
          units[i + 1] <= 0xDFFF) {
        // For D83D DE00 this gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, and the low unit is
        // skipped.
        c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
        ++i;
      } else if (isSurrogate(c)) {
        c = kReplacement;
      }
      out.push_back(static_cast<wchar_t>(c));
    }
    return out;
  }
}

std::u16string wideToUtf16(std::wstring_view wide) {
  if constexpr (sizeof(wchar_t) == 2) {
    return std::u16string(wide.begin(), wide.end());
  } else {
    std::u16string out;
    out.reserve(wide.size());
    for (wchar_t w : wide) {
      auto c = static_cast<char32_t>(w);
      if (isSurrogate(c) || c > 0x10FFFF) c = kReplacement;
      if (c >= 0x10000) {
        c -= 0x10000;
        out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
        out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
      } else {
        out.push_back(static_cast<char16_t>(c));
      }
    }
    return out;
  }
}

bool parseDecimal(std::wstring_view text, uint64_t* value) {
  if (text.empty()) return false;
  uint64_t number = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - L'0');
    // Checks before multiplying so the number never wraps: for 18446744073709551616 the last step
    // sees 1844674407370955161 > (UINT64_MAX - 6) / 10 and fails.
    if (number > (UINT64_MAX - digit) / 10) return false;
    number = number * 10 + digit;
  }
  *value = number;
  return true;
}

}  // namespace korvan
