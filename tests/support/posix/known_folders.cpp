#include <cstdlib>
#include <filesystem>

#include "tests/support/known_folders.h"

namespace korvan::test {

KnownFoldersInto::KnownFoldersInto(const TempDir& dir) {
  const auto desktop = dir.path() / "Desktop";
  const auto data = dir.path() / "share";
  std::filesystem::create_directories(desktop);
  std::filesystem::create_directories(data / "applications");
  setenv("XDG_DESKTOP_DIR", desktop.c_str(), 1);
  setenv("XDG_DATA_HOME", data.c_str(), 1);
}

KnownFoldersInto::~KnownFoldersInto() {
  unsetenv("XDG_DESKTOP_DIR");
  unsetenv("XDG_DATA_HOME");
}

}  // namespace korvan::test
