/*
 * Maps failure kinds to stable names and keeps the last noted cause in a thread-local slot. Each
 * thread reads back only the causes it noted itself.
 */
#include "core/os/failure_cause.h"

namespace korvan {

namespace {
thread_local FailureCause tLastCause;
}  // namespace

std::string_view failureKindName(FailureKind kind) {
  switch (kind) {
    case FailureKind::Unknown: return "";
    case FailureKind::FileInUse: return "file_in_use";
    case FailureKind::AccessDenied: return "access_denied";
    case FailureKind::DiskFull: return "disk_full";
    case FailureKind::PathTooLong: return "path_too_long";
    case FailureKind::NotFound: return "not_found";
    case FailureKind::ConnectionRefused: return "connection_refused";
    case FailureKind::NameNotResolved: return "name_not_resolved";
    case FailureKind::CertificateUntrusted: return "certificate_untrusted";
    case FailureKind::TimedOut: return "timed_out";
  }
  // Reached only for a value outside the enumerators, which is named like Unknown.
  return "";
}

void noteFailureCause(const FailureCause& cause) { tLastCause = cause; }
FailureCause lastFailureCause() { return tLastCause; }
void clearFailureCause() { tLastCause = {}; }

}  // namespace korvan
