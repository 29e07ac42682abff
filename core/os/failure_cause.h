// What lies under a failure's text: the class of the system's refusal and
// its own code. The text a player sees stays as it is; the cause goes to the
// diagnostics log and lets the page add a hint in the player's language.
//
// Carried beside the text like errno: the layer that meets the system's
// refusal notes it on its thread; whoever turns the failure into a job
// result reads it right after the call that failed. A text built from
// another thread's failure carries that thread's cause over with it
// (noteFailureCause on the caller's thread).
#pragma once

#include <cstdint>
#include <string_view>

namespace korvan {

enum class FailureKind : uint8_t {
  Unknown,
  FileInUse,             // a sharing violation or a lock
  AccessDenied,
  DiskFull,
  PathTooLong,
  NotFound,
  ConnectionRefused,
  NameNotResolved,
  CertificateUntrusted,
  TimedOut,
};

struct FailureCause {
  FailureKind kind = FailureKind::Unknown;
  // Which interface the code comes from, e.g. "GetLastError", "HRESULT",
  // "WinHTTP", "curl", "errno", "HTTP"; empty when nothing was noted.
  std::string_view source;
  int64_t code = 0;
};

// A stable lower-case name for the class ("file_in_use", ...; "" for
// Unknown): what the page and the log receive.
std::string_view failureKindName(FailureKind kind);

// The cause noted last on this thread; empty (source "") after clear.
void noteFailureCause(const FailureCause& cause);
FailureCause lastFailureCause();
void clearFailureCause();

}  // namespace korvan
