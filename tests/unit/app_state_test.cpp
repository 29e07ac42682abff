#include <gtest/gtest.h>

#include "app_state.h"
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
  std::wstring err;
  ASSERT_TRUE(buildOnlineInstaller(dir.file("stub.exe"), dir.file("online.exe"), L"", L"",
                                   L"http://h/m.zip", 10, L"", 0, &err));

  loadAppStateFrom(dir.file("online.exe"));
  EXPECT_EQ(appState().mode, InstallMode::Online);
  EXPECT_EQ(appState().selfPath, dir.file("online.exe"));
  EXPECT_EQ(footerText(appState().footer.mainUrl), L"http://h/m.zip");

  appState() = AppState();
  loadAppStateFrom(dir.file("stub.exe"));
  EXPECT_EQ(appState().mode, InstallMode::Unconfigured);
  EXPECT_EQ(appState().footer.magic, kFooterMagic);
  EXPECT_EQ(appState().footer.mainSizeBytes, 0u);

  // The own path is read into 260 units: a longer one is cut, and the cut
  // path names no file.
  appState() = AppState();
  const std::wstring longPath = dir.file(std::string(300, 'p') + ".exe");
  loadAppStateFrom(longPath);
  EXPECT_EQ(appState().selfPath.size(), 259u);
  EXPECT_EQ(appState().mode, InstallMode::Unconfigured);
  appState() = AppState();
}

}  // namespace
}  // namespace korvan
