#include "ui_routing.h"

#include "core/os/failure.h"
#include "core/os/text.h"
#include "notifications.h"

namespace korvan {

namespace {

nlohmann::json argsJson(const Message& m);

// A message as the page reads it: key and args beside the text, so it can
// say the message in its own language. A line of no definition is only its
// text.
nlohmann::json innerJson(const Message& m) {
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
  if (cause != FailureKind::Unknown) (*payload)["args"]["cause"] = failureKindName(cause);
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
        r.kind = wParam == 1 ? UiRoute::StatusLine : UiRoute::AppendLog;
        r.text = line.text();
      }
      return r;
    }
    case WM_APP_PROGRESS: {
      const int percent = static_cast<int>(static_cast<intptr_t>(wParam));
      if (webMode) {
        r.kind = UiRoute::PageEvent;
        r.eventName = "progress";
        r.payload = {{"percent", percent}};
      } else {
        r.kind = UiRoute::ProgressBar;
        r.percent = percent;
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
        addMeaning(result.message, result.message.cause.kind, &r.payload);
        return r;
      }
      r.kind = UiRoute::ClassicResult;
      r.text = (result.ok ? L"[OK] " : L"[ERRO] ") + text;
      r.statusText = result.ok ? L"Instalação concluída!" : L"Falha na instalação.";
      r.boxText = text;
      r.boxCaption = result.ok ? L"Korvan instalado" : L"Falha ao instalar";
      r.boxFlags = kMessageBoxOk | (result.ok ? kIconInformation : kIconError);
      return r;
    }
    default:
      return r;
  }
}

void freeUiPayload(unsigned message, intptr_t lParam) {
  if (!lParam) return;
  if (message == WM_APP_LOG_OR_STATUS) delete reinterpret_cast<Message*>(lParam);
  if (message == WM_APP_DONE) delete reinterpret_cast<InstallResult*>(lParam);
}

}  // namespace korvan
