/*
 * Checks how the app state derives its install mode from a package footer and how it loads one
 * from a package file on disk. Packages are built with buildOnlineInstaller from a bare stub, and
 * each test resets the global appState() so later tests start from defaults.
 */
#include "app_state.h"

#include <gtest/gtest.h>

#include "core/os/file.h"
#include "package_writer.h"
#include "tests/support/temp_dir.h"

namespace korvan {
namespace {

TEST(AppState, ModeFollowsFooter) {
  struct Case {
    bool read;
    uint32_t kind;
    InstallMode mode;
  };
  // An unread footer is Unconfigured whatever its kind. A read footer is Online only for kind 1,
  // and every other kind, 0 and 0xFFFFFFFF included, is Offline.
  const Case cases[] = {
      {false, 1, InstallMode::Unconfigured}, {true, 0, InstallMode::Offline},
      {true, 1, InstallMode::Online},        {true, 5, InstallMode::Offline},
      {true, 0xFFFFFFFF, InstallMode::Offline},
  };
  for (const auto& c : cases)
    EXPECT_EQ(modeForFooter(c.read, c.kind), c.mode) << c.read << " " << c.kind;
}

TEST(AppState, LoadFromPackages) {
  test::TempDir dir;
  test::writeBytes(dir.file("stub.exe"), "MZ just a stub");
  Failure err;
  ASSERT_TRUE(buildOnlineInstaller(dir.file("stub.exe"), dir.file("online.exe"), L"", L"",
                                   L"http://h/m.zip", 10, L"", 0, &err));

  loadAppStateFrom(dir.file("online.exe"));
  EXPECT_EQ(appState().mode, InstallMode::Online);
  EXPECT_EQ(appState().selfPath, dir.file("online.exe"));
  EXPECT_EQ(footerText(appState().footer.mainUrl), L"http://h/m.zip");

  // loadAppStateFrom writes into the global state, which outlives each load, so it is reset before
  // the next one.
  appState() = AppState();
  // The bare stub is expected to load as unconfigured while still reporting kFooterMagic and a
  // main size of 0.
  loadAppStateFrom(dir.file("stub.exe"));
  EXPECT_EQ(appState().mode, InstallMode::Unconfigured);
  EXPECT_EQ(appState().footer.magic, kFooterMagic);
  EXPECT_EQ(appState().footer.mainSizeBytes, 0u);

  appState() = AppState();
}

// A package run from a folder deeper than 260 characters is read from its
// whole path. Cut to 259 units, that path would name the decoy placed there
// (another package) or nothing at all (unconfigured).
TEST(AppState, LoadFromPackageBeyond260Characters) {
  test::TempDir dir;
  const std::wstring sep(1, kPathSeparator);
  // The cut falls inside the second folder, which the decoy's name starts.
  const std::wstring first = dir.wide() + sep + std::wstring(200 - dir.wide().size(), L'a');
  const std::wstring deep = first + sep + std::wstring(60, L'b') + sep + std::wstring(60, L'c');
  const std::wstring package = deep + sep + L"KorvanSetup.exe";
  const std::wstring decoy = package.substr(0, 259);
  // 201 + 1 + 60 + 1 + 60 = 323 characters.
  ASSERT_GT(deep.size(), 300u);
  ASSERT_EQ(decoy, first + sep + std::wstring(57, L'b'));
  ASSERT_TRUE(createDirectories(deep));

  test::writeBytes(dir.file("stub.exe"), "MZ just a stub");
  Failure err;
  ASSERT_TRUE(buildOnlineInstaller(dir.file("stub.exe"), package, L"", L"", L"http://h/m.zip", 10,
                                   L"", 0, &err))
      << wideToUtf8(err.text());
  ASSERT_TRUE(buildOnlineInstaller(dir.file("stub.exe"), decoy, L"", L"", L"http://h/other.zip", 10,
                                   L"", 0, &err))
      << wideToUtf8(err.text());

  appState() = AppState();
  loadAppStateFrom(package);
  EXPECT_EQ(appState().selfPath, package);
  EXPECT_EQ(appState().mode, InstallMode::Online);
  EXPECT_EQ(footerText(appState().footer.mainUrl), L"http://h/m.zip");

  // With the decoy gone, the load still reads the package, which a cut path would now miss.
  deleteFile(decoy);
  appState() = AppState();
  loadAppStateFrom(package);
  EXPECT_EQ(appState().mode, InstallMode::Online);
  appState() = AppState();
}

}  // namespace
}  // namespace korvan
