// Job reports reach the UI thread in posting order, with their payloads.
#include "notifications.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "app_state.h"
#include "job_messages.h"
#include "tests/support/ui_pump.h"

namespace korvan {
namespace {

// A job thread posts a log, a status, 5002 progress values and a done report. The UI pump collects
// events until Done, and every event must arrive in posting order with its payload.
TEST(Notifications, PayloadsAndOrderAcrossThreads) {
  test::UiPump pump;
  // Thousands of posts from another thread make any dropped or reordered notification likely to
  // show up.
  constexpr int kPercents = 5000;
  std::thread job([] {
    postLog(Message::plain(L"linha"));
    postStatus(Message::plain(L"linha"));
    for (int i = 0; i < kPercents; ++i) postProgress(i);
    postProgress(150);  // nothing clamps
    postProgress(-1);
    postDone({true, Failure(msg::kDoneOk).arg("dir", L"C:\\Korvan")});
  });
  std::vector<test::Event> events;
  // Collects until a Done event arrives. pump.next returns no value on timeout, which fails the
  // test instead of letting it hang.
  while (events.empty() || events.back().kind != test::Event::Done) {
    auto e = pump.next();
    ASSERT_TRUE(e.has_value()) << "timed out after " << events.size() << " events";
    events.push_back(*e);
  }
  job.join();
  // Two for log and status, kPercents for the loop, and three for 150, -1 and done.
  ASSERT_EQ(events.size(), 2u + kPercents + 3u);
  EXPECT_EQ(events[0], test::Event::log(L"linha"));
  EXPECT_EQ(events[1], test::Event::status(L"linha"));
  for (int i = 0; i < kPercents; ++i) ASSERT_EQ(events[2 + i], test::Event::progress(i));
  EXPECT_EQ(events[2 + kPercents], test::Event::progress(150));
  EXPECT_EQ(events[3 + kPercents], test::Event::progress(-1));
  // The done event carries kDoneOk rendered into its Portuguese text.
  EXPECT_EQ(events.back(), test::Event::done(true, L"Instalação concluída em C:\\Korvan"));
}

TEST(Notifications, PostingWithoutWindowGoesNowhere) {
  // With no main window, posts have no target; the test only needs them not to crash, and the done
  // payload not to leak.
  appState().mainWindow = nullptr;
  postLog(Message::plain(L"x"));
  postDone({false, Message::plain(L"y")});  // freed, not leaked (the sanitizer build checks)
}

}  // namespace
}  // namespace korvan
