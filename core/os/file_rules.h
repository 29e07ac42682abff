// The file layer's own decisions, apart from the calls that act on them so
// that every host tests them as tables: the long form of a Windows path, and
// how long a file held by someone else is waited for.
#pragma once

#include <string>
#include <string_view>

#include "core/os/failure_cause.h"

namespace korvan {

// An absolute Windows path in the `\\?\` form, which lifts the 260-character
// limit: "C:\a" -> "\\?\C:\a", "\\server\share\a" -> "\\?\UNC\server\share\a".
// The prefix also turns off the system's own clean-up of the path, so it is
// done here: '/' becomes '\', repeated separators and "." go, ".." takes the
// part before it (never above the drive or the share), and trailing dots and
// spaces leave each part as Windows would drop them. A trailing separator
// stays. Relative paths ("a\b", "\a", "C:a") and paths already in a `\\?\`
// or `\\.\` form come back as they are.
std::wstring extendedLengthPath(std::wstring_view path);

// Characters of the root in a path of that long form ("\\?\C:\",
// "\\?\UNC\server\share\"), 0 for any other path: where folders can be made.
size_t extendedRootLength(std::wstring_view path);

// Why a create, move or delete was refused, as far as waiting is concerned.
enum class FileRefusal {
  Final,   // anything waiting cannot change
  InUse,   // a sharing or lock violation: an antivirus or an indexer has it
  Denied,  // access denied on a name that is neither read-only nor a folder
};

// A file in use waits; so does access denied (an antivirus scan, a delete
// still pending), unless the name is a folder or read-only, which waiting
// does not change. Anything else is final.
FileRefusal fileRefusal(FailureKind kind, bool folderOrReadOnly);

// Waiting for a held file: 10 ms, then each pause as long as all before it
// (10, 20, 40 ... ms), the last one cut to the budget.
inline constexpr int kFileRetryBudgetMs = 2000;
// The pause before the next try after `waitedMs` spent waiting; 0 when the
// refusal stands (final, or the budget is spent).
int fileRetryPauseMs(FileRefusal refusal, int waitedMs, int budgetMs = kFileRetryBudgetMs);

}  // namespace korvan
