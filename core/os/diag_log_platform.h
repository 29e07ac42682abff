// The few system calls behind the diagnostics log, one file per platform.
// Each keeps the thread's last error (errno, GetLastError) as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace korvan::diag {

constexpr intptr_t kNoLog = -1;
// A new, empty log at `path` (a link there is not followed), open for
// appending; others may read, rename or delete it meanwhile. kNoLog on failure.
intptr_t openLog(const std::wstring& path);
bool writeLog(intptr_t log, const char* data, size_t size);
void closeLog(intptr_t log);
// Moves `from` over `to`; nothing when `from` is missing.
void renameOver(const std::wstring& from, const std::wstring& to);
struct UtcTime {
  unsigned year, month, day, hour, minute, second, millisecond;
};
UtcTime utcNow();

}  // namespace korvan::diag
