#include "ui_routing.h"

#include "core/os/text.h"
#include "notifications.h"

namespace korvan {

UiRoute routeUiEvent(unsigned message, uintptr_t wParam, intptr_t lParam, bool webMode) {
  UiRoute r;
  switch (message) {
    case WM_APP_LOG_OR_STATUS: {
      if (!lParam) return r;
      const auto& text = *reinterpret_cast<const std::wstring*>(lParam);
      if (webMode) {
        r.kind = UiRoute::PageEvent;
        r.eventName = "status";
        r.payload = {{"text", wideToUtf8(text)}};
      } else {
        r.kind = wParam == 1 ? UiRoute::StatusLine : UiRoute::AppendLog;
        r.text = text;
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
      if (webMode) {
        r.kind = UiRoute::PageEvent;
        r.eventName = "done";
        r.payload = {{"ok", result.ok}, {"text", wideToUtf8(result.text)}};
        return r;
      }
      r.kind = UiRoute::ClassicResult;
      r.text = (result.ok ? L"[OK] " : L"[ERRO] ") + result.text;
      r.statusText = result.ok ? L"Instalação concluída!" : L"Falha na instalação.";
      r.boxText = result.text;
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
  if (message == WM_APP_LOG_OR_STATUS) delete reinterpret_cast<std::wstring*>(lParam);
  if (message == WM_APP_DONE) delete reinterpret_cast<InstallResult*>(lParam);
}

}  // namespace korvan
