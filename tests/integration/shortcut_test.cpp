// Shortcut files written and read back the way the system reads them: shell
// links under Wine, desktop entries natively. Known folders point into the
// test's own folder (or a throw-away Wine prefix), never the real desktop.
#include "core/os/shortcut.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "core/os/file.h"
#include "tests/integration/shortcut_probe.h"
#include "tests/support/temp_dir.h"

namespace korvan {
namespace {

namespace fs = std::filesystem;
using test::ShortcutContent;
using test::TempDir;

// Decides at run time which format the build writes, so one test file covers both.
const bool kDesktopEntries = std::wstring(kShortcutExtension) == L".desktop";

// The declaration order matters: dir exists before scope points the environment into it, and scope
// is undone before dir goes away.
class ShortcutTest : public ::testing::Test {
 protected:
  TempDir dir;
  test::ShortcutTestScope scope{dir.wide()};
  std::wstring path(const std::wstring& name) const { return dir.wide() + kPathSeparator + name; }
};

TEST_F(ShortcutTest, SavedShortcutReadsBackWithTargetFolderAndIcon) {
  struct Case {
    const char* what;
    std::wstring folder;  // install folder name (the launcher inside need not exist)
    bool desktopEntriesOnly = false;
  };
  // The third folder uses characters that Windows names cannot hold, so it runs for desktop
  // entries alone.
  const Case cases[] = {
      {"plain", L"Korvan"},
      {"spaces and accents",
       std::wstring(L"Jogos Korvan A") + wchar_t(0xE7) + wchar_t(0xE3) + L"o"},
      {"shell and field-code characters", L"K $HOME `x` \"q\" 'a' 100% \\b;&|", true},
  };
  for (const Case& c : cases) {
    if (c.desktopEntriesOnly && !kDesktopEntries) continue;
    const std::wstring installDir = path(c.folder);
    const std::wstring target = installDir + kPathSeparator + L"Launcher.exe";
    const std::wstring link = path(std::wstring(L"Korvan") + kShortcutExtension);
    // Preset text shows that a successful call leaves the message alone.
    Failure error = Message::plain(L"untouched");
    ASSERT_TRUE(createShortcut(link, target, installDir, target, &error)) << c.what;
    EXPECT_EQ(error.text(), L"untouched") << c.what;
    ShortcutContent read;
    ASSERT_TRUE(test::readShortcut(link, &read)) << c.what;
    EXPECT_EQ(read.target, target) << c.what;
    EXPECT_EQ(read.workingDir, installDir) << c.what;
    EXPECT_EQ(read.icon, target) << c.what;
  }
}

TEST_F(ShortcutTest, EmptyIconPathSetsNoIcon) {
  const std::wstring link = path(std::wstring(L"NoIcon") + kShortcutExtension);
  // A null error pointer must be accepted on success.
  ASSERT_TRUE(createShortcut(link, path(L"app.exe"), dir.wide(), L"", nullptr));
  ShortcutContent read;
  ASSERT_TRUE(test::readShortcut(link, &read));
  EXPECT_EQ(read.target, path(L"app.exe"));
  EXPECT_EQ(read.workingDir, dir.wide());
  EXPECT_EQ(read.icon, L"");
}

TEST_F(ShortcutTest, MissingFolderFailsWithThePathAndEachCallOwnsTheMessage) {
  const std::wstring missing =
      path(L"no-such-folder") + kPathSeparator + L"Korvan" + kShortcutExtension;
  const std::wstring good = path(std::wstring(L"Good") + kShortcutExtension);
  Failure error = Message::plain(L"previous text");
  EXPECT_FALSE(createShortcut(missing, path(L"a.exe"), dir.wide(), L"", &error));
  EXPECT_EQ(error.text(), L"falha ao salvar o atalho em " + missing);
  EXPECT_FALSE(test::exists(missing));
  // And on failure, with no message to write.
  EXPECT_FALSE(createShortcut(missing, path(L"a.exe"), dir.wide(), L"", nullptr));

  // A success leaves the text alone; a later failure replaces it.
  EXPECT_TRUE(createShortcut(good, path(L"a.exe"), dir.wide(), L"", &error));
  EXPECT_EQ(error.text(), L"falha ao salvar o atalho em " + missing);
  const std::wstring other = path(L"other-missing") + kPathSeparator + L"x" + kShortcutExtension;
  EXPECT_FALSE(createShortcut(other, path(L"a.exe"), dir.wide(), L"", &error));
  EXPECT_EQ(error.text(), L"falha ao salvar o atalho em " + other);
}

TEST_F(ShortcutTest, DesktopEntryText) {
  if (!kDesktopEntries) GTEST_SKIP() << "shell links here";
  const std::wstring link = path(L"Korvan.desktop");
  ASSERT_TRUE(createShortcut(link, L"/opt/My Games/K\\o\"rvan$1 50%.exe", L"/opt/My Games",
                             L"/opt/My Games/icon.png", nullptr));
  // The target's one backslash is four in the file: two from Exec quoting, doubled again by value
  // escaping; the quote and "$" get a backslash each the same way, and "%" is doubled.
  EXPECT_EQ(test::readBytes(link),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Korvan\n"
            "Exec=\"/opt/My Games/K\\\\\\\\o\\\\\"rvan\\\\$1 50%%.exe\"\n"
            "Path=/opt/My Games\n"
            "Icon=/opt/My Games/icon.png\n");
  // A desktop entry has to be executable to launch.
  const auto perms = fs::status(test::fsPath(link)).permissions();
  EXPECT_NE(perms & fs::perms::owner_exec, fs::perms::none);
}

TEST_F(ShortcutTest, KnownFolders) {
  EXPECT_EQ(desktopFolderPath(), knownFolderPath(KnownFolder::Desktop));
  EXPECT_EQ(programsFolderPath(), knownFolderPath(KnownFolder::Programs));
  if (!kDesktopEntries) {
    // The throw-away prefix's own folders; nothing is written there.
    EXPECT_FALSE(desktopFolderPath().empty());
    const std::wstring programs = programsFolderPath();
    // Nine is the length of "\\Programs".
    ASSERT_GE(programs.size(), 9u);
    EXPECT_EQ(programs.substr(programs.size() - 9), L"\\Programs");
    return;
  }
  // HOME and the XDG folders were set into dir by the fixture's scope.
  const std::wstring home = dir.wide();
  EXPECT_EQ(desktopFolderPath(), home + L"/Desktop");
  EXPECT_EQ(programsFolderPath(), home + L"/.local/share/applications");

  test::setEnvironment("XDG_DESKTOP_DIR", "/elsewhere/Mesa");
  test::setEnvironment("XDG_DATA_HOME", "/elsewhere/data");
  EXPECT_EQ(desktopFolderPath(), L"/elsewhere/Mesa");
  EXPECT_EQ(programsFolderPath(), L"/elsewhere/data/applications");

  // Unset or relative XDG values fall back to HOME.
  test::setEnvironment("XDG_DESKTOP_DIR", nullptr);
  test::setEnvironment("XDG_DATA_HOME", "relative/data");
  EXPECT_EQ(desktopFolderPath(), home + L"/Desktop");
  EXPECT_EQ(programsFolderPath(), home + L"/.local/share/applications");

  // With no HOME and no XDG values there is nothing to build a folder from, so both come back
  // empty; the scope's destructor restores all three afterwards.
  test::setEnvironment("HOME", nullptr);
  test::setEnvironment("XDG_DATA_HOME", nullptr);
  EXPECT_EQ(desktopFolderPath(), L"");
  EXPECT_EQ(programsFolderPath(), L"");
}

TEST_F(ShortcutTest, WithoutComTheLinkObjectCannotBeCreated) {
  if (kDesktopEntries) GTEST_SKIP() << "no COM here";
  const std::wstring link = path(std::wstring(L"NoCom") + kShortcutExtension);
  bool ok = true;
  Failure error;
  // The scope initialised COM only on the test's own thread, so on a new thread createShortcut
  // cannot create the link object.
  std::thread([&] { ok = createShortcut(link, path(L"a.exe"), dir.wide(), L"", &error); }).join();
  EXPECT_FALSE(ok);
  EXPECT_EQ(error.text(), L"falha ao criar IShellLink");
  EXPECT_FALSE(test::exists(link));
}

}  // namespace
}  // namespace korvan
