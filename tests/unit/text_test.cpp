// UTF-8 <-> wide conversions: one table, run by the native and Windows builds,
// so both backends must give the same results.
#include <gtest/gtest.h>

#include "core/os/text.h"
#include "tests/support/platform.h"

namespace korvan {
namespace {

// Code points, written once; turned into the platform's wide string.
std::wstring cps(std::initializer_list<char32_t> list) {
  std::u16string units;
  for (char32_t c : list) {
    if (c >= 0x10000) {
      units.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<char16_t>(c));
    }
  }
  return utf16ToWide(units);
}

struct Utf8Case {
  const char* name;
  std::string utf8;
  std::wstring wide;
  bool roundTrips;  // wideToUtf8(wide) == utf8
  // Wine's decoder (not Windows') gives other counts of U+FFFD for these, and
  // drops the text after a sequence cut short by a plain character.
  bool wineDiffers = false;
};

TEST(Text, Utf8ToWideTable) {
  const Utf8Case cases[] = {
      {"empty", "", L"", true},
      {"ascii", "Launcher.exe", L"Launcher.exe", true},
      {"portuguese", "Instala\xC3\xA7\xC3\xA3o conclu\xC3\xAD" "da", cps({'I', 'n', 's', 't', 'a', 'l', 'a', 0xE7, 0xE3, 'o', ' ', 'c', 'o', 'n', 'c', 'l', 'u', 0xED, 'd', 'a'}), true},
      {"three-byte", "\xE2\x80\x94", cps({0x2014}), true},
      {"non-BMP", "\xF0\x9F\x8E\xAE!", cps({0x1F3AE, '!'}), true},
      {"max code point", "\xF4\x8F\xBF\xBF", cps({0x10FFFF}), true},
      {"embedded NUL", std::string("a\0b", 3), std::wstring(L"a\0b", 3), true},
      {"lone continuation", "a\x80z", cps({'a', 0xFFFD, 'z'}), false},
      {"invalid lead FF", "\xFF", cps({0xFFFD}), false},
      {"truncated 2-byte at end", "a\xC3", cps({'a', 0xFFFD}), false},
      {"truncated 3-byte then ascii", "\xE2\x82(", cps({0xFFFD, '('}), false},
      {"overlong slash", "\xC0\xAF", cps({0xFFFD, 0xFFFD}), false},
      {"encoded surrogate", "\xED\xA0\x80", cps({0xFFFD, 0xFFFD, 0xFFFD}), false, true},
      {"above U+10FFFF", "\xF4\x90\x80\x80", cps({0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}), false, true},
      {"latin-1 byte in text", "caf\xE9!", cps({'c', 'a', 'f', 0xFFFD, '!'}), false, true},
  };
  for (const auto& c : cases) {
    if (c.wineDiffers && test::underWine()) continue;
    EXPECT_EQ(utf8ToWide(c.utf8), c.wide) << c.name;
    if (c.roundTrips) {
      EXPECT_EQ(wideToUtf8(c.wide), c.utf8) << c.name;
    }
  }
}

TEST(Text, UnpairedSurrogateBecomesReplacementInUtf8) {
  const std::wstring lone = utf16ToWide(std::u16string(u"a\xD800z"));
  EXPECT_EQ(wideToUtf8(lone), "a\xEF\xBF\xBDz");
}

TEST(Text, Utf16RoundTripKeepsPairs) {
  const std::u16string units = u"C:\\Jogos\\\xD83C\xDFAE";
  EXPECT_EQ(wideToUtf16(utf16ToWide(units)), units);
}

}  // namespace
}  // namespace korvan
