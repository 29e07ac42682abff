// Job reports become page events in web mode and control updates in classic
// mode; payloads are freed in both.
#include "ui_routing.h"

#include <gtest/gtest.h>

#include <string>

#include "core/http/http_messages.h"
#include "job_messages.h"
#include "notifications.h"
#include "pause_gate.h"

namespace korvan {
namespace {

// These are the three values a job posts to the window: message id, wParam and lParam.
struct Posted {
  unsigned message;
  uintptr_t wParam;
  intptr_t lParam;
};

// The Message is copied to the heap and its pointer travels in lParam, which is why freeUiPayload
// must run after routing. In classic mode, wParam 0 becomes a log line and 1 becomes the status
// line.
Posted text(uintptr_t wParam, const Message& m) {
  return {WM_APP_LOG_OR_STATUS, wParam, reinterpret_cast<intptr_t>(new Message(m))};
}
// The InstallResult is heap-allocated like the message payload and is released by freeUiPayload.
Posted done(bool ok, const Failure& f) {
  return {WM_APP_DONE, 0, reinterpret_cast<intptr_t>(new InstallResult{ok, f})};
}
// Casting through intptr_t keeps a negative percent such as -3 intact in wParam. An lParam of 0
// means no transfer figures, so the page gets the bare payload and the classic view gets no rate
// line.
Posted progress(int p) { return {WM_APP_PROGRESS, static_cast<uintptr_t>(static_cast<intptr_t>(p)), 0}; }
// Here the figures are heap-allocated and owned by the receiver once routed.
Posted progress(int p, const TransferFigures& f) {
  return {WM_APP_PROGRESS, static_cast<uintptr_t>(p), reinterpret_cast<intptr_t>(new TransferFigures(f))};
}
// The new state goes in wParam and the previous state in lParam. No heap payload is involved, so
// nothing needs freeing.
Posted pause(PauseState now, PauseState before) {
  return {WM_APP_PAUSE, static_cast<uintptr_t>(now), static_cast<intptr_t>(before)};
}
// The page always receives all five keys, with null for unknown figures. Keys appear in
// alphabetical order, as the payload is dumped.
std::string bare(int percent) {
  return R"({"bytesDone":null,"bytesPerSecond":null,"bytesTotal":null,"percent":)" +
         std::to_string(percent) + R"(,"secondsLeft":null})";
}

// Every case must route to a page event with the given name and exact JSON. Percents outside
// 0..100 pass through unchanged. A failure with no key yields only ok and an empty text.
TEST(UiRouting, WebModeSendsPageEvents) {
  struct Case {
    Posted in;
    const char* name;
    std::string payload;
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
      {progress(42), "progress", bare(42)},
      {progress(150), "progress", bare(150)},
      {progress(-3), "progress", bare(-3)},
      // Bytes as soon as a transfer runs; speed and time left once known.
      {progress(7, {1000, 0, std::nullopt, std::nullopt}), "progress",
       R"({"bytesDone":1000,"bytesPerSecond":null,"bytesTotal":null,"percent":7,"secondsLeft":null})"},
      {progress(30, {3221225472, 10737418240, 2.5e6, 180}), "progress",
       R"({"bytesDone":3221225472,"bytesPerSecond":2500000.0,"bytesTotal":10737418240,)"
       R"("percent":30,"secondsLeft":180})"},
      {progress(30, {5, 10, 0.0, 0}), "progress",
       R"({"bytesDone":5,"bytesPerSecond":0.0,"bytesTotal":10,"percent":30,"secondsLeft":0})"},
      // The page hears when a download is paused and when it goes on, by
      // Continue or because it ended paused.
      {pause(PauseState::Paused, PauseState::Running), "paused", R"({"paused":true})"},
      {pause(PauseState::Running, PauseState::Paused), "paused", R"({"paused":false})"},
      {pause(PauseState::Idle, PauseState::Paused), "paused", R"({"paused":false})"},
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
    // An indent of -1 gives one compact line, and false keeps non-ASCII text such as "Instalação"
    // unescaped, matching the expected strings.
    EXPECT_EQ(r.payload.dump(-1, ' ', false), c.payload);
    // This is called for every case, including progress without figures, whose null lParam leaves
    // nothing to free.
    freeUiPayload(c.in.message, c.in.lParam);
  }
}

// The classic view gets the resolved text rather than a key, and the percent unclamped (150 stays
// 150).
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
  // Only the two text posts own heap payloads; the bare progress post has none.
  freeUiPayload(log.message, log.lParam);
  freeUiPayload(status.message, status.lParam);

  struct Case {
    bool ok;
    const wchar_t *log, *status, *caption;
    unsigned flags;
  };
  // Only the log line carries the [OK] or [ERRO] prefix. The box shows the text alone, and success
  // and failure expect different box flags.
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

// The classic view updates its pause button on every state change. The page hears only changes
// into or out of Paused, so start (Idle to Running) and end (Running to Idle) are ignored for it.
// "Download pausado." appears only while paused.
TEST(UiRouting, PauseStatesInClassicModeAndChangesOnlyForThePage) {
  struct Case {
    PauseState now, before;
    bool pageHears;
    const wchar_t* rateText;
  };
  const Case cases[] = {
      {PauseState::Running, PauseState::Idle, false, L""},
      {PauseState::Paused, PauseState::Running, true, L"Download pausado."},
      {PauseState::Running, PauseState::Paused, true, L""},
      {PauseState::Idle, PauseState::Running, false, L""},
      {PauseState::Idle, PauseState::Paused, true, L""},
  };
  for (const Case& c : cases) {
    const Posted p = pause(c.now, c.before);
    EXPECT_EQ(routeUiEvent(p.message, p.wParam, p.lParam, true).kind,
              c.pageHears ? UiRoute::PageEvent : UiRoute::Ignore)
        << static_cast<int>(c.now) << " after " << static_cast<int>(c.before);
    const UiRoute r = routeUiEvent(p.message, p.wParam, p.lParam, false);
    EXPECT_EQ(r.kind, UiRoute::PauseButton);
    EXPECT_EQ(r.pause, static_cast<unsigned>(c.now));
    EXPECT_EQ(r.rateText, c.rateText);
  }
  // The classic line of speed and time left comes with the figures only.
  const Posted withFigures = progress(40, {100, 200, 2.5 * 1024 * 1024, 180});
  UiRoute r = routeUiEvent(withFigures.message, withFigures.wParam, withFigures.lParam, false);
  EXPECT_TRUE(r.hasRateText);
  EXPECT_EQ(r.rateText, L"2,5 MB/s · cerca de 3 min restantes");
  freeUiPayload(withFigures.message, withFigures.lParam);
  const Posted bare = progress(40);
  r = routeUiEvent(bare.message, bare.wParam, bare.lParam, false);
  // A percent without figures carries no rate line.
  EXPECT_FALSE(r.hasRateText);
}

// A log, status or done post whose lParam is 0 carries no payload to read, so both modes ignore
// it, as they do any message id they do not route.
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
