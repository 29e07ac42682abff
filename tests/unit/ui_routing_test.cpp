// Job reports become page events in web mode and control updates in classic
// mode; payloads are freed in both.
#include "ui_routing.h"

#include <gtest/gtest.h>

#include "core/http/http_messages.h"
#include "job_messages.h"
#include "notifications.h"

namespace korvan {
namespace {

struct Posted {
  unsigned message;
  uintptr_t wParam;
  intptr_t lParam;
};

Posted text(uintptr_t wParam, const Message& m) {
  return {WM_APP_LOG_OR_STATUS, wParam, reinterpret_cast<intptr_t>(new Message(m))};
}
Posted done(bool ok, const Failure& f) {
  return {WM_APP_DONE, 0, reinterpret_cast<intptr_t>(new InstallResult{ok, f})};
}
Posted progress(int p) { return {WM_APP_PROGRESS, static_cast<uintptr_t>(static_cast<intptr_t>(p)), 0}; }

TEST(UiRouting, WebModeSendsPageEvents) {
  struct Case {
    Posted in;
    const char* name;
    const char* payload;
  };
  const Case cases[] = {
      {text(0, Message(msg::kDownloadStart).arg("url", L"http://h/m.zip")), "status",
       R"({"args":{"url":"http://h/m.zip"},"key":"download.start","text":"Baixando de http://h/m.zip ..."})"},
      {text(1, msg::kStatusExtract), "status",
       R"({"args":{},"key":"status.extract","text":"Extraindo arquivos..."})"},
      {text(0, Message(msg::kExtractEntry)
                   .num("index", 201)
                   .num("count", 4000)
                   .arg("entry", L"a/b.pak")),
       "status",
       R"({"args":{"count":4000,"entry":"a/b.pak","index":201},"key":"extract.entry","text":"  [201/4000] a/b.pak"})"},
      // A line of no definition goes as it is.
      {text(0, Message::plain(L"linha nova")), "status", R"({"text":"linha nova"})"},
      {progress(42), "progress", R"({"percent":42})"},
      {progress(150), "progress", R"({"percent":150})"},
      {progress(-3), "progress", R"({"percent":-3})"},
      {done(true, Failure(msg::kDoneOk).arg("dir", L"C:\\Korvan")), "done",
       R"({"args":{"dir":"C:\\Korvan"},"key":"done.ok","ok":true,"text":"Instalação concluída em C:\\Korvan"})"},
      {done(false, Failure()), "done", R"({"ok":false,"text":""})"},
      // A composed failure: the reason's own key and args, and the class of
      // the system's refusal under it.
      {done(false, Failure::wrap(msg::kFailDownload, "reason",
                                 Failure(msg::kHttpConnect)
                                     .arg("host", L"h")
                                     .because({FailureKind::ConnectionRefused, "test", 111}))),
       "done",
       R"({"args":{"cause":"connection_refused","reason":{"args":{"host":"h"},"key":"http.connect",)"
       R"("text":"falha ao conectar em h"}},"key":"fail.download","ok":false,)"
       R"("text":"Falha ao baixar: falha ao conectar em h"})"},
  };
  for (const auto& c : cases) {
    const UiRoute r = routeUiEvent(c.in.message, c.in.wParam, c.in.lParam, true);
    EXPECT_EQ(r.kind, UiRoute::PageEvent);
    EXPECT_EQ(r.eventName, c.name);
    EXPECT_EQ(r.payload.dump(-1, ' ', false), c.payload);
    freeUiPayload(c.in.message, c.in.lParam);
  }
}

TEST(UiRouting, ClassicModeUpdatesControls) {
  Posted log = text(0, Message::plain(L"linha")), status = text(1, msg::kStatusShortcuts),
         bar = progress(150);
  UiRoute r = routeUiEvent(log.message, log.wParam, log.lParam, false);
  EXPECT_EQ(r.kind, UiRoute::AppendLog);
  EXPECT_EQ(r.text, L"linha");
  r = routeUiEvent(status.message, status.wParam, status.lParam, false);
  EXPECT_EQ(r.kind, UiRoute::StatusLine);
  EXPECT_EQ(r.text, L"Criando atalhos...");
  r = routeUiEvent(bar.message, bar.wParam, bar.lParam, false);
  EXPECT_EQ(r.kind, UiRoute::ProgressBar);
  EXPECT_EQ(r.percent, 150);
  freeUiPayload(log.message, log.lParam);
  freeUiPayload(status.message, status.lParam);

  struct Case {
    bool ok;
    const wchar_t *log, *status, *caption;
    unsigned flags;
  };
  const Case cases[] = {
      {true, L"[OK] texto", L"Instalação concluída!", L"Korvan instalado", 0x40},
      {false, L"[ERRO] texto", L"Falha na instalação.", L"Falha ao instalar", 0x10},
  };
  for (const auto& c : cases) {
    const Posted d = done(c.ok, Message::plain(L"texto"));
    r = routeUiEvent(d.message, d.wParam, d.lParam, false);
    EXPECT_EQ(r.kind, UiRoute::ClassicResult);
    EXPECT_EQ(r.text, c.log);
    EXPECT_EQ(r.statusText, c.status);
    EXPECT_EQ(r.boxText, L"texto");
    EXPECT_EQ(r.boxCaption, c.caption);
    EXPECT_EQ(r.boxFlags, c.flags);
    freeUiPayload(d.message, d.lParam);
  }
}

TEST(UiRouting, NullPayloadsAndOtherMessagesAreIgnored) {
  for (bool web : {true, false}) {
    EXPECT_EQ(routeUiEvent(WM_APP_LOG_OR_STATUS, 1, 0, web).kind, UiRoute::Ignore);
    EXPECT_EQ(routeUiEvent(WM_APP_DONE, 0, 0, web).kind, UiRoute::Ignore);
    EXPECT_EQ(routeUiEvent(0x8003, 0, 0, web).kind, UiRoute::Ignore);
  }
  freeUiPayload(WM_APP_DONE, 0);  // nothing to free, nothing happens
}

}  // namespace
}  // namespace korvan
