// What the window does with each report of the install job: a page event in
// web mode, a change of the classic controls otherwise. A pure function of
// the message, so it is tested without a window system; the window procedure
// (and the bridge harness) apply the result and free the payload.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace korvan {

constexpr unsigned kMessageBoxOk = 0x0, kIconError = 0x10, kIconWarning = 0x30,
                   kIconInformation = 0x40;

struct UiRoute {
  enum Kind {
    Ignore,         // unknown message or null payload
    PageEvent,      // emitEvent(eventName, payload)
    StatusLine,     // classic: status line := text
    AppendLog,      // classic: appendLog(text)
    ProgressBar,    // classic: PBM_SETPOS percent
    ClassicResult,  // classic: appendLog(text), status := statusText, box, setBusy(false)
    PauseButton,    // classic: the Pause button as `pause` says (a PauseState)
  };
  Kind kind = Ignore;
  std::string eventName;
  nlohmann::json payload;
  std::wstring text;
  int percent = 0;
  // ProgressBar: the speed and time left line (empty: unknown), when the
  // report had figures; PauseButton: that line while paused.
  bool hasRateText = false;
  std::wstring rateText;
  unsigned pause = 0;
  std::wstring statusText;
  std::wstring boxText;
  std::wstring boxCaption;
  unsigned boxFlags = 0;
};

// `lParam` is the posted payload (std::wstring* or InstallResult*), read only.
// Page events: "status" {text} and "done" {ok, text}, each with "key" and
// "args" beside the text when it is a line of the message table (read back
// from the text; a composed failure's reason is itself {key, args, text}),
// and "args.cause" when the failure's class is known; "progress" {percent,
// bytesDone, bytesTotal, bytesPerSecond, secondsLeft} (null when unknown);
// "paused" {paused} when a download is paused or goes on.
UiRoute routeUiEvent(unsigned message, uintptr_t wParam, intptr_t lParam, bool webMode);

// Frees the payload a job message carries; the receiver owns it whatever the
// mode. Other messages and null payloads are left alone.
void freeUiPayload(unsigned message, intptr_t lParam);

}  // namespace korvan
