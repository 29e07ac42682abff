#include "tests/support/known_folders.h"

namespace korvan::test {

// The tests run in a throw-away Wine prefix: its desktop is the test's own.
KnownFoldersInto::KnownFoldersInto(const TempDir&) {}
KnownFoldersInto::~KnownFoldersInto() = default;

}  // namespace korvan::test
