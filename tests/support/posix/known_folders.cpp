/*
 * Points the desktop, data-home and temporary-folder environment variables at fresh folders inside
 * a test's TempDir, creating the Desktop, share/applications and tmp subfolders first. Every
 * variable changed through set() has its previous value (or its absence) recorded, and the
 * destructor puts them back.
 */
#include <cstdlib>
#include <filesystem>

#include "core/os/text.h"
#include "tests/support/known_folders.h"

namespace korvan::test {

KnownFoldersInto::KnownFoldersInto(const TempDir& dir) : temp_(dir.path() / "tmp") {
  const auto desktop = dir.path() / "Desktop";
  const auto data = dir.path() / "share";
  std::filesystem::create_directories(desktop);
  std::filesystem::create_directories(data / "applications");
  std::filesystem::create_directories(temp_);
  set(L"XDG_DESKTOP_DIR", desktop);
  set(L"XDG_DATA_HOME", data);
  set(L"TMPDIR", temp_);
}

bool KnownFoldersInto::pointDesktopAt(const std::filesystem::path& folder) {
  set(L"XDG_DESKTOP_DIR", folder);
  return true;
}

void KnownFoldersInto::set(const std::wstring& name, const std::filesystem::path& value) {
  const std::string n = wideToUtf8(name);
  const char* old = std::getenv(n.c_str());
  // A variable that was unset is saved as nullopt, so the destructor removes it again instead of
  // leaving an empty value.
  saved_.emplace_back(name, old ? std::optional<std::wstring>(utf8ToWide(old)) : std::nullopt);
  setenv(n.c_str(), value.c_str(), 1);
}

KnownFoldersInto::~KnownFoldersInto() {
  // Restores in reverse order, so a name set twice (say the desktop variable, again through
  // pointDesktopAt) ends at its value from before the constructor.
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
    const std::string n = wideToUtf8(it->first);
    if (it->second)
      setenv(n.c_str(), wideToUtf8(*it->second).c_str(), 1);
    else
      unsetenv(n.c_str());
  }
}

}  // namespace korvan::test
