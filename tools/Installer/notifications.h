// How the install job reports to the UI thread: window messages carrying heap
// payloads whose ownership passes to the receiver with the post.
#pragma once

#include <cstdint>
#include <string>

#include "core/os/failure.h"

namespace korvan {

enum UiEvent : unsigned {
  WM_APP_LOG_OR_STATUS = 0x8001,  // wParam 0 log line, 1 status; lParam Message*
  WM_APP_PROGRESS = 0x8002,       // wParam percent (signed); lParam 0
  WM_APP_DONE = 0x8004,           // wParam 0; lParam InstallResult*
};

struct InstallResult {
  bool ok = false;
  // What the player reads, made into text where it is shown; a failure
  // carries the system's refusal under it (its cause).
  Failure message;
};

void postLog(const Message& line);
void postStatus(const Message& text);
void postProgress(int percent);
void postDone(const InstallResult& result);

}  // namespace korvan
