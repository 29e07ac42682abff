// Points the user's desktop and start menu somewhere the test owns, so that
// nothing ever lands on the real ones. Natively: XDG variables into a temp
// folder. Windows build: the throw-away Wine prefix already is that place.
#pragma once

#include "tests/support/temp_dir.h"

namespace korvan::test {

class KnownFoldersInto {
 public:
  explicit KnownFoldersInto(const TempDir& dir);
  ~KnownFoldersInto();
  KnownFoldersInto(const KnownFoldersInto&) = delete;
  KnownFoldersInto& operator=(const KnownFoldersInto&) = delete;
};

}  // namespace korvan::test
