// The diagnostics log: what support needs to tell why a run went as it did,
// one timestamped line per event (the package, the web runtime and each stage
// of its start, the install's steps, every failure with the system's code
// behind its text). Lines come from any thread; the log never fails the
// caller: one that cannot be written is skipped without a word, and it keeps
// the thread's last error and failure cause as they were.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/os/failure_cause.h"

namespace korvan {

// In the temporary folder. The "Korvan_Install-" prefix of the temporary
// archives is not theirs: a sweep never takes them.
inline constexpr wchar_t kDiagLogName[] = L"Korvan_Install.log";
inline constexpr wchar_t kDiagLogPreviousName[] = L"Korvan_Install.1.log";
inline constexpr uint64_t kDiagLogLimit = 1u << 20;

// Begins this run's log in `folder` (ending in a separator): the log found
// there becomes the previous one, replacing the one before it. Past
// `limitBytes` one last line says the log stops there. A log already open is
// closed first.
void startDiagLog(const std::wstring& folder, uint64_t limitBytes = kDiagLogLimit);
void stopDiagLog();
// One line (UTF-8 or wide); line breaks inside become spaces. Nothing while
// no log is open.
void diagLog(std::string_view line);
void diagLog(std::wstring_view line);

// "0x80070002": how HRESULTs and other 32-bit codes are written.
std::string hexCode(uint32_t code);
// "connection_refused, curl 7"; "no system code noted" for an empty cause.
std::string causeText(const FailureCause& cause);

}  // namespace korvan
