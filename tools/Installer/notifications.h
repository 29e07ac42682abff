// How the install job reports to the UI thread: window messages carrying heap
// payloads whose ownership passes to the receiver with the post.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/os/failure.h"

namespace korvan {

enum UiEvent : unsigned {
  WM_APP_LOG_OR_STATUS = 0x8001,  // wParam 0 log line, 1 status; lParam Message*
  WM_APP_PROGRESS = 0x8002,       // wParam percent (signed); lParam TransferFigures* or 0
  WM_APP_DONE = 0x8004,           // wParam 0; lParam InstallResult*
  WM_APP_PAUSE = 0x8005,          // wParam PauseState now, lParam the one before
};

// What a progress report tells of the transfer under way besides the
// percent: bytes done of the total (0: unknown), and the smoothed speed and
// rounded time left once known.
struct TransferFigures {
  uint64_t bytesDone = 0;
  uint64_t bytesTotal = 0;
  std::optional<double> bytesPerSecond;
  std::optional<uint64_t> secondsLeft;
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
void postProgress(int percent, const TransferFigures& figures);
// A download became pausable, paused, went on or ended (PauseState values).
void postPauseState(unsigned now, unsigned before);
void postDone(const InstallResult& result);

}  // namespace korvan
