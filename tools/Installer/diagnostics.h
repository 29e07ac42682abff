// What the installer writes to the diagnostics log (core/os/diag_log.h):
// how the run starts, and the install job's reports as it posts them.
#pragma once

#include <string>

#include "notifications.h"

namespace korvan {

// Begins this run's log in the temporary folder with the program's version,
// the package it found and the platform; after loadAppState.
void startDiagnostics();

// The job's reports, called by the posting functions on the job's thread: a
// log line, a stage that starts (a stage starts with no failure cause: one
// noted before it belongs to a step that went on), and the final result,
// with the cause behind a failure's text.
void diagJobLine(const std::wstring& line);
void diagJobStage(const std::wstring& status);
void diagJobResult(const InstallResult& result);

}  // namespace korvan
