// Entry names judged as Windows would, on every platform (the publisher's
// check runs on Linux), and the part-file names a run cleans up after an
// ended one.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/os/file.h"
#include "core/os/text.h"
#include "core/zip/destination.h"
#include "core/zip/zip_reader.h"

namespace korvan {
namespace {

using Fault = WindowsNameFault;

// Device names match case-insensitively on the part before the first dot, even with a trailing
// space ("PRN .txt"). Only COM and LPT with digits 1 to 9 count, so COM10 and LPT0 pass. Control
// characters below 0x20 count as reserved characters. Trailing dots or spaces are judged in every
// component, while a lone "." component passes.
TEST(ZipEntryNames, WindowsRulesAreJudgedAlikeOnEveryPlatform) {
  const std::pair<std::wstring, Fault> cases[] = {
      {L"data/mapa.txt", Fault::None},
      {L"a..b.txt", Fault::None},
      {L"..hidden", Fault::None},
      {L"dir/./x.txt", Fault::None},  // "." names the folder itself
      {L"x/...y/z", Fault::None},
      {L"console.txt", Fault::None},
      {L"COM10", Fault::None},
      {L"LPT0.txt", Fault::None},
      {L"auxiliar/nul0", Fault::None},
      {L"CON", Fault::Device},
      {L"aux.txt", Fault::Device},
      {L"dir/nul.tar.gz", Fault::Device},
      {L"Com1", Fault::Device},
      {L"lpt9.log", Fault::Device},
      {L"PRN .txt", Fault::Device},
      {L"sub\\conout$", Fault::Device},
      {L"a.txt:stream", Fault::ReservedCharacter},
      {L"dir/a<b", Fault::ReservedCharacter},
      {L"a>b", Fault::ReservedCharacter},
      {L"say \"hi\"", Fault::ReservedCharacter},
      {L"a|b", Fault::ReservedCharacter},
      {L"what?/x", Fault::ReservedCharacter},
      {L"*.txt", Fault::ReservedCharacter},
      {L"tab\there", Fault::ReservedCharacter},
      {std::wstring(L"bell") + wchar_t(0x1F), Fault::ReservedCharacter},
      {L"name.", Fault::TrailingDotOrSpace},
      {L"folder./x.txt", Fault::TrailingDotOrSpace},
      {L"folder /x.txt", Fault::TrailingDotOrSpace},
      {L"x\\end ", Fault::TrailingDotOrSpace},
      {L"CON/x.", Fault::Device},  // the first fault, component by component
  };
  for (const auto& [name, fault] : cases) {
    EXPECT_EQ(windowsNameFault(name), fault) << wideToUtf8(name);
    // Where the installer runs, it refuses what Windows would.
    if (fault == Fault::None) {
      EXPECT_TRUE(isSafeEntryName(name)) << wideToUtf8(name);
    } else if (kPathSeparator == L'\\') {
      EXPECT_FALSE(isSafeEntryName(name)) << wideToUtf8(name);
    }
  }
}

// The result is a list of index pairs (first occurrence, later name), in the order the later names
// appear.
TEST(ZipEntryNames, CaseCollisionsPairTheFirstNameWithEachLaterOne) {
  using Pairs = std::vector<std::pair<size_t, size_t>>;
  // These are Latin-1 c-cedilla and a-tilde with their upper-case forms, so the folding must go
  // beyond ASCII.
  const std::wstring cedilla = std::wstring(L"a") + wchar_t(0xE7) + wchar_t(0xE3) + L"o.txt";
  const std::wstring cedillaUpper = std::wstring(L"A") + wchar_t(0xC7) + wchar_t(0xC3) + L"O.TXT";
  const std::wstring cyrillic = std::wstring(1, wchar_t(0x434)) + L".txt";       // д
  const std::wstring cyrillicUpper = std::wstring(1, wchar_t(0x414)) + L".txt";  // Д
  // The sharp s has no single-character upper case, so it must not be matched against the two
  // letters "SS": folding works one character at a time.
  const std::wstring sharpS = std::wstring(L"stra") + wchar_t(0xDF) + L"e";      // no simple upper
  struct Case {
    const char* what;
    std::vector<std::wstring> names;
    Pairs pairs;
  };
  // A repeated name pairs only with the first occurrence, so {"r","R","r"} gives (0,1) and (0,2)
  // but never (1,2). An exact duplicate counts as a collision too.
  const Case cases[] = {
      {"distinct names", {L"a.txt", L"b.txt", L"data/a.txt"}, {}},
      {"differ only in case", {L"Data/A.txt", L"x", L"data/a.txt"}, {{0, 2}}},
      {"a folder's case alone", {L"DATA/map.bin", L"Data/map.bin"}, {{0, 1}}},
      {"every later one pairs with the first", {L"r", L"R", L"r"}, {{0, 1}, {0, 2}}},
      {"either separator", {L"a/b.txt", L"A\\B.TXT"}, {{0, 1}}},
      {"accented Latin letters", {cedilla, cedillaUpper}, {{0, 1}}},
      {"Cyrillic letters", {cyrillicUpper, cyrillic}, {{0, 1}}},
      {"a letter with no simple upper case", {sharpS, L"STRASSE"}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(caseCollisions(c.names), c.pairs) << c.what;
}

// A part name is a non-empty name followed by ".korvan-part", with an optional run of digits at
// the end; any other suffix, or nothing before it, is rejected.
TEST(ZipEntryNames, PartFileNamesAreTheOnesARunGivesItsFiles) {
  const std::pair<const wchar_t*, bool> cases[] = {
      {L"a.txt.korvan-part", true},
      {L"a.txt.korvan-part1", true},
      {L"a.txt.korvan-part7", true},
      {L"x.korvan-part12", true},
      {L".korvan-part", false},  // no file it was beside
      {L"a.txt", false},
      {L"a.korvan-part.txt", false},
      {L"a.korvan-partx", false},
      {L"a.korvan-par", false},
  };
  for (const auto& [name, isPart] : cases) EXPECT_EQ(isPartFileName(name), isPart) << wideToUtf8(name);
}

// The lock and part files live beside the game's files: an entry of such a
// name would be deleted with the lock or swept as a leftover.
TEST(ZipEntryNames, NamesTheInstallerKeepsForItselfAreRefusedEverywhere) {
  // Unlike the Windows checks, these refusals hold on every platform. The lock name is matched
  // case-insensitively in any component, even as a folder. A component ending in the part suffix
  // is also refused, even in upper case or as a folder. A bare ".korvan-part" is allowed, matching
  // isPartFileName's refusal of it.
  const std::pair<const wchar_t*, bool> cases[] = {
      {L".korvan-install.lock", false},
      {L"data/.KORVAN-Install.lock", false},
      {L".korvan-install.lock/x.txt", false},
      {L"a.txt.korvan-part", false},
      {L"sub/a.dll.korvan-part3", false},
      {L"A.TXT.KORVAN-PART", false},
      {L"x.korvan-part/y.txt", false},
      {L".korvan-install.lock.txt", true},
      {L"korvan-install.lock", true},
      {L"a.korvan-part.txt", true},
      {L".korvan-part", true},
  };
  for (const auto& [name, safe] : cases) EXPECT_EQ(isSafeEntryName(name), safe) << wideToUtf8(name);
}

}  // namespace
}  // namespace korvan
