// How the install job reports to the UI thread: window messages carrying heap
// payloads whose ownership passes to the receiver with the post.
#pragma once

#include <cstdint>
#include <string>

#include "core/os/failure_cause.h"

namespace korvan {

enum UiEvent : unsigned {
  WM_APP_LOG_OR_STATUS = 0x8001,  // wParam 0 log line, 1 status; lParam std::wstring*
  WM_APP_PROGRESS = 0x8002,       // wParam percent (signed); lParam 0
  WM_APP_DONE = 0x8004,           // wParam 0; lParam InstallResult*
};

struct InstallResult {
  bool ok = false;
  std::wstring text;
  // The class of the system's refusal under a failure, when one was noted.
  FailureKind cause = FailureKind::Unknown;
};

void postLog(const std::wstring& line);
void postStatus(const std::wstring& text);
void postProgress(int percent);
void postDone(const InstallResult& result);

}  // namespace korvan
