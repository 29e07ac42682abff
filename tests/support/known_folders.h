// Points the user's desktop, start menu and temporary folder somewhere the
// test owns, so that nothing ever lands on the real ones and one test's
// leftovers never meet another's. Natively: XDG variables and TMPDIR into a
// temp folder. Windows build: the throw-away Wine prefix already holds the
// desktop and start menu; TMP and TEMP point into the test's folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.h"

namespace korvan::test {

class KnownFoldersInto {
 public:
  explicit KnownFoldersInto(const TempDir& dir);
  ~KnownFoldersInto();  // puts the earlier values back
  KnownFoldersInto(const KnownFoldersInto&) = delete;
  KnownFoldersInto& operator=(const KnownFoldersInto&) = delete;

  // The temporary folder the program now sees (created, empty at start).
  const std::filesystem::path& tempFolder() const { return temp_; }
  // Moves the desktop to `folder` (which need not exist) for the rest of
  // this scope; false where the desktop cannot be moved (Wine's prefix).
  bool pointDesktopAt(const std::filesystem::path& folder);

 private:
  void set(const std::wstring& name, const std::filesystem::path& value);

  std::filesystem::path temp_;
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> saved_;
};

}  // namespace korvan::test
