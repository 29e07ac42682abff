/*
 * Turns each message the install job posts to the window into a UiRoute: a page event with a JSON
 * payload in web mode, or a change of the classic controls otherwise. routeUiEvent only reads the
 * pointer carried in lParam. freeUiPayload deletes it afterwards, by the message's type, for the
 * three messages that carry one. Null payloads route to Ignore, as do unknown messages.
 */
#include "ui_routing.h"

#include <cstdlib>

#include "classic_layout.h"
#include "core/os/failure.h"
#include "core/os/text.h"
#include "notifications.h"
#include "pause_gate.h"
#include "transfer_rate.h"

namespace korvan {

namespace {

// Declared ahead because innerJson and argsJson call each other for messages nested in arguments.
nlohmann::json argsJson(const Message& m);

// A message as the page reads it: key and args beside the text, so it can
// say the message in its own language. A line of no definition is only its
// text.
nlohmann::json innerJson(const Message& m) {
  // The text is always present; key and args are added only when the message has a definition.
  nlohmann::json out = {{"text", wideToUtf8(m.text())}};
  if (m.def()) {
    out["key"] = m.key();
    out["args"] = argsJson(m);
  }
  return out;
}

nlohmann::json argsJson(const Message& m) {
  nlohmann::json args = nlohmann::json::object();
  for (const Message::Arg& arg : m.args()) {
    // Numbers stay JSON numbers, and an inner message becomes a nested object. Anything else,
    // including an Inner arg whose pointer is null, is written as its text.
    if (arg.kind == Message::Arg::Number)
      args[arg.name] = arg.number;
    else if (arg.kind == Message::Arg::Inner && arg.inner)
      args[arg.name] = innerJson(*arg.inner);
    else
      args[arg.name] = wideToUtf8(arg.text);
  }
  return args;
}

// Adds "key" and "args" for `m` to a page event's payload.
void addMeaning(const Message& m, FailureKind cause, nlohmann::json* payload) {
  if (m.def()) {
    (*payload)["key"] = m.key();
    (*payload)["args"] = argsJson(m);
  }
  // The cause goes under args even when the message has no definition. nlohmann turns the missing
  // "args" into an object that holds only "cause".
  if (cause != FailureKind::Unknown) (*payload)["args"]["cause"] = failureKindName(cause);
}

nlohmann::json orNull(bool known, const nlohmann::json& value) {
  return known ? value : nlohmann::json(nullptr);
}

// With no figures, every byte field is null. A bytesTotal of 0 means unknown and is sent as null.
// value_or(0) only fills a value that orNull throws away when the optional is empty.
nlohmann::json progressJson(int percent, const TransferFigures* f) {
  if (!f) {
    return {{"percent", percent},        {"bytesDone", nullptr},     {"bytesTotal", nullptr},
            {"bytesPerSecond", nullptr}, {"secondsLeft", nullptr}};
  }
  return {{"percent", percent},
          {"bytesDone", f->bytesDone},
          {"bytesTotal", orNull(f->bytesTotal != 0, f->bytesTotal)},
          {"bytesPerSecond", orNull(f->bytesPerSecond.has_value(), f->bytesPerSecond.value_or(0))},
          {"secondsLeft", orNull(f->secondsLeft.has_value(), f->secondsLeft.value_or(0))}};
}

}  // namespace

UiRoute routeUiEvent(unsigned message, uintptr_t wParam, intptr_t lParam, bool webMode) {
  UiRoute r;
  switch (message) {
    case WM_APP_LOG_OR_STATUS: {
      if (!lParam) return r;
      const auto& line = *reinterpret_cast<const Message*>(lParam);
      if (webMode) {
        r.kind = UiRoute::PageEvent;
        r.eventName = "status";
        r.payload = {{"text", wideToUtf8(line.text())}};
        addMeaning(line, FailureKind::Unknown, &r.payload);
      } else {
        // wParam 1 sends the line to the status line; any other value appends it to the log.
        r.kind = wParam == 1 ? UiRoute::StatusLine : UiRoute::AppendLog;
        r.text = line.text();
      }
      return r;
    }
    case WM_APP_PROGRESS: {
      // The percent travels in wParam. Casting through intptr_t keeps a negative value negative.
      const int percent = static_cast<int>(static_cast<intptr_t>(wParam));
      const auto* figures = reinterpret_cast<const TransferFigures*>(lParam);
      if (webMode) {
        r.kind = UiRoute::PageEvent;
        r.eventName = "progress";
        r.payload = progressJson(percent, figures);
      } else {
        r.kind = UiRoute::ProgressBar;
        r.percent = percent;
        if (figures) {
          r.hasRateText = true;
          r.rateText = transferText({figures->bytesPerSecond, figures->secondsLeft});
        }
      }
      return r;
    }
    case WM_APP_PAUSE: {
      // wParam holds the new pause state and lParam the previous one. Classic mode updates the
      // button on every message; web mode only when the state changes.
      const bool paused = wParam == static_cast<unsigned>(PauseState::Paused);
      const bool wasPaused = static_cast<uintptr_t>(lParam) == static_cast<unsigned>(PauseState::Paused);
      if (webMode) {
        // The page offers Pause by the step it shows; it hears only changes.
        if (paused == wasPaused) return r;
        r.kind = UiRoute::PageEvent;
        r.eventName = "paused";
        r.payload = {{"paused", paused}};
      } else {
        r.kind = UiRoute::PauseButton;
        r.pause = static_cast<unsigned>(wParam);
        // While paused, the rate line shows kPausedText in place of speed and time left.
        if (paused) r.rateText = kPausedText;
      }
      return r;
    }
    case WM_APP_DONE: {
      if (!lParam) return r;
      const auto& result = *reinterpret_cast<const InstallResult*>(lParam);
      const std::wstring text = result.message.text();
      if (webMode) {
        r.kind = UiRoute::PageEvent;
        r.eventName = "done";
        r.payload = {{"ok", result.ok}, {"text", wideToUtf8(text)}};
        // The failure's class comes from the message's own cause; Unknown adds no "args.cause".
        addMeaning(result.message, result.message.cause.kind, &r.payload);
        return r;
      }
      r.kind = UiRoute::ClassicResult;
      r.text = (result.ok ? L"[OK] " : L"[ERRO] ") + text;
      r.statusText = result.ok ? L"Instalação concluída!" : L"Falha na instalação.";
      r.boxText = text;
      r.boxCaption = result.ok ? L"Korvan instalado" : L"Falha ao instalar";
      // The box always has an OK button, plus an information icon on success or an error icon on
      // failure.
      r.boxFlags = kMessageBoxOk | (result.ok ? kIconInformation : kIconError);
      return r;
    }
    default:
      return r;
  }
}

void freeUiPayload(unsigned message, intptr_t lParam) {
  if (!lParam) return;
  // Each delete uses the type routeUiEvent reads for that message. Messages outside these three
  // are left alone.
  if (message == WM_APP_LOG_OR_STATUS) delete reinterpret_cast<Message*>(lParam);
  if (message == WM_APP_DONE) delete reinterpret_cast<InstallResult*>(lParam);
  if (message == WM_APP_PROGRESS) delete reinterpret_cast<TransferFigures*>(lParam);
}

}  // namespace korvan
