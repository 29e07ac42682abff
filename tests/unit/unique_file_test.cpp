// The one maker of new files under unique names: it creates what it names,
// steps past taken names and planted links, and fails rather than hand back
// a name it did not create.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "core/os/unique_file.h"
#include "tests/support/temp_dir.h"

namespace korvan {
namespace {

using test::fsPath;
using test::readBytes;
using test::TempDir;
using test::writeBytes;

// Names from a fixed list, so a test knows each one before it is tried.
NameSource fixedNames(std::vector<std::wstring> names, int* asked) {
  return [names = std::move(names), asked](int attempt) {
    ++*asked;
    return names[static_cast<size_t>(attempt) % names.size()];
  };
}

TEST(UniqueFile, StepsPastTakenNamesAndPlantedLinks) {
  TempDir dir;
  const std::wstring base = dir.file("out");
  writeBytes(dir.file("victim"), "precious");
  std::error_code ec;
  std::filesystem::create_symlink(fsPath(dir.file("victim")), fsPath(base + L".a"), ec);
  if (ec) writeBytes(base + L".a", "taken");  // no links here: a taken name instead
  writeBytes(base + L".b", "taken");

  int asked = 0;
  UniqueFile made = createUniqueFile(base, fixedNames({L".a", L".b", L".c"}, &asked), 5);
  ASSERT_TRUE(made);
  EXPECT_EQ(made.path, base + L".c");
  EXPECT_EQ(asked, 3);
  uint32_t done = 0;
  ASSERT_TRUE(made.file.write("new", 3, &done));
  made.file.close();
  EXPECT_EQ(readBytes(base + L".c"), "new");
  EXPECT_EQ(readBytes(dir.file("victim")), "precious");
  EXPECT_EQ(readBytes(base + L".b"), "taken");
}

// After the tries it fails: nothing open and no path, never a name that
// someone else holds. A folder that is missing ends the tries at once.
TEST(UniqueFile, FailsWithoutAName) {
  TempDir dir;
  const std::wstring base = dir.file("out");
  writeBytes(base + L"-1", "taken");
  writeBytes(base + L"-2", "taken");
  struct Case {
    const char* name;
    std::wstring base;
    int tries, asked;
  };
  const Case cases[] = {
      {"every name taken", base, 6, 6},
      {"folder missing", dir.file("no-such-folder") + kPathSeparator + L"out", 6, 1},
      {"no tries", base, 0, 0},
  };
  for (const auto& c : cases) {
    int asked = 0;
    const int opened = File::openCount();
    UniqueFile made = createUniqueFile(c.base, fixedNames({L"-1", L"-2"}, &asked), c.tries);
    EXPECT_FALSE(made) << c.name;
    EXPECT_TRUE(made.path.empty()) << c.name;
    EXPECT_EQ(asked, c.asked) << c.name;
    EXPECT_EQ(File::openCount(), opened) << c.name;
  }
  EXPECT_EQ(readBytes(base + L"-1"), "taken");
}

TEST(UniqueFile, RandomNamesHaveTheirShapeAndDiffer) {
  TempDir dir;
  const NameSource names = randomNames(L"-", 20, L".zip");
  std::set<std::wstring> seen;
  for (int i = 0; i < 50; ++i) {
    const std::wstring name = names(0);
    ASSERT_EQ(name.size(), 1u + 20u + 4u);
    EXPECT_EQ(name.substr(0, 1), L"-");
    EXPECT_EQ(name.substr(21), L".zip");
    EXPECT_EQ(name.substr(1, 20).find_first_not_of(L"0123456789abcdef"), std::wstring::npos);
    seen.insert(name);
  }
  EXPECT_EQ(seen.size(), 50u);
  UniqueFile made = createUniqueFile(dir.file("Korvan_Main"), randomNames(L"-", 8, L".zip"), 16);
  ASSERT_TRUE(made);
  EXPECT_EQ(made.path.rfind(dir.file("Korvan_Main-"), 0), 0u);
  EXPECT_TRUE(test::exists(made.path));
}

// The folder listing the sweeps rely on: files with their sizes, a link as
// itself (never its target), no subfolders; a missing folder is a failure.
TEST(FolderListing, FilesAndLinksButNoSubfolders) {
  TempDir dir;
  writeBytes(dir.file("a.txt"), "12345");
  std::filesystem::create_directories(fsPath(dir.file("sub")));
  writeBytes(dir.file("sub") + kPathSeparator + L"inner.txt", "x");
  std::error_code ec;
  std::filesystem::create_symlink(fsPath(dir.file("a.txt")), fsPath(dir.file("link")), ec);
  std::set<std::wstring> seen;
  ASSERT_TRUE(listFolder(test::widePath(dir.path()), [&](const FolderItem& item) {
    seen.insert(item.name);
    if (item.name == L"a.txt") {
      EXPECT_TRUE(item.regular);
      EXPECT_EQ(item.size, 5u);
    }
    if (item.name == L"link") {
      EXPECT_FALSE(item.regular);
    }
  }));
  std::set<std::wstring> expected{L"a.txt"};
  if (!ec) expected.insert(L"link");
  EXPECT_EQ(seen, expected);
  EXPECT_FALSE(listFolder(dir.file("missing"), [](const FolderItem&) {}));
}

}  // namespace
}  // namespace korvan
