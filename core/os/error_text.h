// How fallible operations report: they return false and, when `errorOut` is
// not null, replace (never add to) the failure it points at with their own
// (failure.h): the definition, its arguments, and the system's cause where
// one was met. Callers wrap it in their own failure where they add meaning.
#pragma once

#include <utility>

#include "core/os/failure.h"
#include "core/os/messages.h"

namespace korvan {

// Replaces the caller's failure; a null errorOut is fine.
inline void setError(Failure* errorOut, Failure failure) {
  if (errorOut) *errorOut = std::move(failure);
}

// Gives the caller's failure the system's cause met under it.
inline void setCause(Failure* errorOut, const FailureCause& cause) {
  if (errorOut) errorOut->cause = cause;
}

}  // namespace korvan
