// Downloads whose connection breaks: what is resumed, from where, with what
// the user sees, and what is left on disk. Natively against libcurl, under
// Wine against WinHTTP.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/http/http_client.h"
#include "core/os/text.h"
#include "pause_gate.h"
#include "tests/support/platform.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace korvan {
namespace {

using test::Route;
using test::TestServer;

constexpr uint64_t kBlock = 65536;
constexpr uint64_t kMiB = 1024 * 1024;
const std::wstring kBreak = L"erro lendo dados do download";
const std::string kEtag = "\"a1\"";
const std::string kDate = "Wed, 21 Oct 2026 07:28:00 GMT";

// The reports one attempt gives: whole blocks from `from`, and the bytes
// gathered when it ended.
struct Attempt {
  uint64_t from;
  uint64_t bytes;
};
std::vector<uint64_t> expectedReports(const std::vector<Attempt>& attempts) {
  std::vector<uint64_t> reports;
  for (const Attempt& a : attempts) {
    for (uint64_t done = kBlock; done <= a.bytes; done += kBlock) reports.push_back(a.from + done);
    if (a.bytes % kBlock != 0) reports.push_back(a.from + a.bytes);
  }
  return reports;
}

std::wstring resumeLine(uint64_t from) {
  return L"  Conexão interrompida; retomando a partir de " + std::to_wstring(from / kMiB) + L" MB...";
}

// mingw's gcc 12 takes the vectors in the table below for uninitialized on
// a path that cannot run; clang knows neither the warning nor that.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpragmas"
#pragma GCC diagnostic ignored "-Wunknown-warning-option"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST(HttpResume, BrokenDownloadsResumeOnlyWhereTheBytesStillBelong) {
  const std::string body = test::noiseBytes(2 * kMiB + kMiB / 2 + 77);
  const uint64_t size = body.size();
  const uint64_t k = kMiB + 300;  // mid-block, past the first MiB
  const uint64_t small = 100'000;
  const std::pair<std::string, std::string> etag{"ETag", kEtag};
  const std::pair<std::string, std::string> weak{"ETag", "W/\"a1\""};
  const std::pair<std::string, std::string> date{"Last-Modified", kDate};
  // Another version of the file, and one of another length.
  const std::string other = test::noiseBytes(body.size(), 9);
  const std::string longer = test::noiseBytes(body.size() + 1000, 9);
  const std::pair<std::string, std::string> otherEtag{"ETag", "\"b2\""};
  const std::pair<std::string, std::string> otherDate{"Last-Modified", "Thu, 22 Oct 2026 07:28:00 GMT"};

  struct Case {
    const char* name;
    Route::Faults faults;
    std::vector<std::pair<std::string, std::string>> headers;
    bool ok;
    std::vector<Attempt> attempts;
    std::vector<uint64_t> logged;  // bytes kept at each resume line
    int answers;
    std::string ifRange = {};  // sent with every resume
    bool viaRedirect = false;
    std::vector<size_t> wholeAgain = {};  // requests (from 0) that ask for the whole file
    std::chrono::milliseconds backoff{1};
    int waits = 0;  // the least time it takes, in backoffs
  };
  const Case cases[] = {
      {"cut once, strong ETag", {.cuts = {k}}, {etag}, true, {{0, k}, {k, size - k}}, {k}, 2, kEtag},
      {"cut twice, only Last-Modified",
       {.cuts = {k, k}},
       {date},
       true,
       {{0, k}, {k, k}, {2 * k, size - 2 * k}},
       {k, 2 * k},
       3,
       kDate},
      {"weak ETag and Last-Modified: the date",
       {.cuts = {k}},
       {weak, date},
       true,
       {{0, k}, {k, size - k}},
       {k},
       2,
       kDate},
      {"redirected: the rest from the final URL",
       {.cuts = {k}},
       {etag},
       true,
       {{0, k}, {k, size - k}},
       {k},
       2,
       kEtag,
       true},
      {"no validator", {.cuts = {k}}, {}, false, {{0, k}}, {}, 1},
      {"only a weak ETag", {.cuts = {k}}, {weak}, false, {{0, k}}, {}, 1},
      {"range ignored: whole file again", {.cuts = {k}, .honourRange = false}, {etag}, true,
       {{0, k}, {0, size}}, {k}, 2, kEtag},
      {"file changed: whole file again", {.cuts = {k}, .etagPerConnection = true}, {}, true,
       {{0, k}, {0, size}}, {k}, 2},
      // After one restart, another whole file means the bytes cannot be trusted.
      {"file changed twice", {.cuts = {k, k}, .etagPerConnection = true}, {}, false,
       {{0, k}, {0, k}}, {k, k}, 3},
      {"416", {.cuts = {k}, .rangeNotSatisfiable = true}, {etag}, false, {{0, k}}, {k}, 2, kEtag},
      // A 206 from another version of the file must not be spliced onto the
      // bytes kept: the whole file again, once, as for a 200.
      {"another total", {.cuts = {k}, .rangeTotalExtra = 10}, {etag}, true, {{0, k}, {0, size}}, {k}, 3,
       kEtag, false, {2}},
      {"a 206 of another ETag",
       {.cuts = {k}, .ignoreIfRange = true, .changedBody = other, .changedHeaders = {otherEtag}},
       {etag},
       true,
       {{0, k}, {0, size}},
       {k},
       3,
       kEtag,
       false,
       {2}},
      {"a 206 of another Last-Modified",
       {.cuts = {k}, .ignoreIfRange = true, .changedBody = other, .changedHeaders = {otherDate}},
       {date},
       true,
       {{0, k}, {0, size}},
       {k},
       3,
       kDate,
       false,
       {2}},
      {"a 206 of another length, same ETag",
       {.cuts = {k}, .changedBody = longer, .changedHeaders = {etag}},
       {etag},
       true,
       {{0, k}, {0, longer.size()}},
       {k},
       3,
       kEtag,
       false,
       {2}},
      // The one restart is used up: the next change fails.
      {"a 206 of another ETag after a restart",
       {.cuts = {k, size, k}, .etagPerConnection = true, .ignoreIfRange = true},
       {},
       false,
       {{0, k}, {0, k}},
       {k, k},
       4,
       {},
       false,
       {2}},
      {"range starting elsewhere", {.cuts = {k}, .rangeStartExtra = 1}, {etag}, false, {{0, k}}, {k}, 2,
       kEtag},
      {"cut every time: five resumes",
       {.cuts = std::vector<uint64_t>(9, small)},
       {etag},
       false,
       {{0, small}, {small, small}, {2 * small, small}, {3 * small, small}, {4 * small, small},
        {5 * small, small}},
       {small, 2 * small, 3 * small, 4 * small, 5 * small},
       6,
       kEtag,
       false,
       {},
       // Long enough that the doubling shows: 1 + 2 + 4 + 8 + 16 waits.
       std::chrono::milliseconds(40),
       31},
      // A resume that brings nothing counts twice: three of them use up the budget.
      {"resumes that bring nothing",
       {.cuts = {k, 0, 0, 0}},
       {etag},
       false,
       {{0, k}},
       {k, k, k},
       4,
       kEtag},
      {"a resume that brings nothing, then the rest",
       {.cuts = {k, 0}},
       {etag},
       true,
       {{0, k}, {k, size - k}},
       {k, k},
       3,
       kEtag},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    test::TempDir dir;
    const std::wstring target = dir.file("archive.zip");
    Route route{.body = body, .headers = c.headers};
    route.faults = c.faults;
    server.route("/file", route);
    server.route("/start", Route::redirect(302, server.url("/file")));
    HttpTimeouts timeouts{std::chrono::seconds(5), std::chrono::seconds(10)};
    timeouts.resumeBackoff = c.backoff;
    HttpClient client(timeouts);

    // After a change, the new version whole.
    const std::string expected = c.faults.changedBody.value_or(body);
    std::vector<uint64_t> reports;
    std::vector<std::wstring> lines;
    Failure error;
    const auto started = std::chrono::steady_clock::now();
    const bool ok = client.downloadToFile(
        server.wideUrl(c.viaRedirect ? "/start" : "/file"), target,
        [&](const DownloadProgressChunk& p) {
          EXPECT_TRUE(p.total == size || p.total == expected.size()) << p.total;
          reports.push_back(p.downloaded);
        },
        &error, {}, [&](const Message& line) { lines.push_back(line.text()); });
    const auto elapsed = std::chrono::steady_clock::now() - started;

    EXPECT_EQ(ok, c.ok) << wideToUtf8(error.text());
    if (c.ok) {
      EXPECT_TRUE(error.empty()) << wideToUtf8(error.text());
      EXPECT_TRUE(test::readBytes(target) == expected) << "the file differs";
    } else {
      // The break's own text, whatever the resume answered.
      EXPECT_EQ(error.text(), kBreak);
      EXPECT_FALSE(test::exists(target)) << "partial file left behind";
    }
    std::vector<Attempt> attempts = c.attempts;
    EXPECT_EQ(reports, expectedReports(attempts));
    std::vector<std::wstring> expectedLines;
    for (uint64_t from : c.logged) expectedLines.push_back(resumeLine(from));
    EXPECT_EQ(lines, expectedLines);
    EXPECT_EQ(server.answers("/file"), c.answers);
    EXPECT_GE(elapsed, c.waits * c.backoff);

    // Every resume goes straight to the file, asking for what is missing
    // under the first answer's validator, or for the whole file again once
    // another version answered.
    std::vector<test::SeenRequest> seen;
    for (const auto& s : server.seen())
      if (s.path == "/file") seen.push_back(s);
    // Not an ASSERT: the rows after this one still run.
    EXPECT_EQ(seen.size(), static_cast<size_t>(c.answers));
    EXPECT_FALSE(seen[0].hasHeader("range"));
    size_t resumes = 0;
    for (size_t i = 1; i < seen.size(); ++i) {
      if (std::find(c.wholeAgain.begin(), c.wholeAgain.end(), i) != c.wholeAgain.end()) {
        EXPECT_FALSE(seen[i].hasHeader("range")) << i;
        EXPECT_FALSE(seen[i].hasHeader("if-range")) << i;
        continue;
      }
      if (resumes == c.logged.size()) {
        ADD_FAILURE() << "request " << i << " asks for a range after the last resume";
        break;
      }
      EXPECT_EQ(seen[i].header("range"), "bytes=" + std::to_string(c.logged[resumes++]) + "-") << i;
      if (!c.ifRange.empty()) {
        EXPECT_EQ(seen[i].header("if-range"), c.ifRange) << i;
      }
    }
    // Wine's WinHTTP names the first URL as the request's own after a
    // redirect, so there the resume passes by the redirect once more.
    const size_t redirects = server.seen().size() - seen.size();
    if (c.viaRedirect && test::underWine()) {
      EXPECT_GE(redirects, 1u);
    } else {
      EXPECT_EQ(redirects, c.viaRedirect ? 1u : 0u);
    }
  }
}

#pragma GCC diagnostic pop

// A paused download lets go of its connection and, on Continue, asks for
// exactly the bytes it does not have, under If-Range: however often, with
// no wait and no resume budget spent. A file that changed meanwhile comes
// whole; a download given up on while paused leaves nothing behind.
TEST(HttpResume, APausedDownloadLetsGoAndGoesOnAtTheNextByte) {
  const std::string body = test::noiseBytes(2 * kMiB + kMiB / 2 + 77);
  const std::string other = test::noiseBytes(body.size(), 9);
  const std::pair<std::string, std::string> etag{"ETag", kEtag};
  struct Case {
    const char* name;
    int pauses;  // one at each 300 KB
    bool changesWhilePaused = false;
    bool givenUp = false;  // the last pause ends in cancel
  };
  const Case cases[] = {
      {"six pauses, more than the resume budget", 6},
      {"the file changed while paused", 1, true},
      {"given up while paused", 2, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestServer server;
    test::TempDir dir;
    const std::wstring target = dir.file("archive.zip");
    Route route{.body = body, .headers = {etag}};
    route.faults = Route::Faults{};
    if (c.changesWhilePaused) {
      route.faults->changedBody = other;
      route.faults->changedHeaders = {{"ETag", "\"b2\""}};
    }
    server.route("/file", route);
    // A break would wait this long before its resume: pauses never do.
    HttpTimeouts timeouts{std::chrono::seconds(5), std::chrono::seconds(10)};
    timeouts.resumeBackoff = std::chrono::seconds(4);
    HttpClient client(timeouts);
    PauseGate gate;
    gate.downloading(true);
    client.setGate(&gate);

    std::atomic<uint64_t> lastReport{0};
    std::vector<uint64_t> keptAtContinue;  // what each resume must ask from
    std::thread player([&] {
      for (int pause = 1; pause <= c.pauses; ++pause) {
        for (int i = 0; i < 1000 && gate.state() != PauseState::Paused; ++i)
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // well let go by now
        keptAtContinue.push_back(lastReport.load());
        if (c.givenUp && pause == c.pauses) {
          gate.cancel();
          return;
        }
        gate.resume();
      }
    });
    int paused = 0;
    std::vector<std::wstring> lines;
    Failure error;
    const auto started = std::chrono::steady_clock::now();
    const bool ok = client.downloadToFile(
        server.wideUrl("/file"), target,
        [&](const DownloadProgressChunk& p) {
          lastReport = p.downloaded;
          if (paused < c.pauses && p.downloaded >= static_cast<uint64_t>(paused + 1) * 300'000) {
            ++paused;
            EXPECT_EQ(gate.pause(), PauseState::Paused);
          }
        },
        &error, {}, [&](const Message& line) { lines.push_back(line.text()); });
    const auto elapsed = std::chrono::steady_clock::now() - started;
    player.join();

    EXPECT_TRUE(lines.empty()) << "a pause is no break: " << wideToUtf8(lines.front());
    EXPECT_LT(elapsed, timeouts.resumeBackoff);
    std::vector<test::SeenRequest> seen = server.seen();
    if (c.givenUp) {
      EXPECT_FALSE(ok);
      EXPECT_FALSE(test::exists(target)) << "partial file left behind";
      EXPECT_EQ(seen.size(), static_cast<size_t>(c.pauses));
      continue;
    }
    EXPECT_TRUE(ok) << wideToUtf8(error.text());
    EXPECT_TRUE(test::readBytes(target) == (c.changesWhilePaused ? other : body)) << "the file differs";
    ASSERT_EQ(seen.size(), static_cast<size_t>(c.pauses + 1));
    EXPECT_FALSE(seen[0].hasHeader("range"));
    for (int i = 1; i <= c.pauses; ++i) {
      EXPECT_GT(keptAtContinue[i - 1], static_cast<uint64_t>(i) * 300'000 - 1) << i;
      EXPECT_EQ(seen[i].header("range"), "bytes=" + std::to_string(keptAtContinue[i - 1]) + "-") << i;
      EXPECT_EQ(seen[i].header("if-range"), kEtag) << i;
    }
  }
}

// Without a length the end of a body is unknown, so a cut one is not resumed
// even with a validator. (Wine's WinHTTP takes the close for the end.)
TEST(HttpResume, AChunkedBodyIsNeverResumed) {
  if (test::underWine()) GTEST_SKIP() << "Wine ends a cut chunked body cleanly";
  TestServer server;
  test::TempDir dir;
  const std::wstring target = dir.file("archive.zip");
  server.route("/file", {.body = test::noiseBytes(200'000),
                         .framing = Route::Framing::Chunked,
                         .cutAfterBody = true,
                         .headers = {{"ETag", kEtag}}});
  HttpTimeouts timeouts{std::chrono::seconds(5), std::chrono::seconds(10)};
  timeouts.resumeBackoff = std::chrono::milliseconds(1);
  HttpClient client(timeouts);
  std::vector<std::wstring> lines;
  Failure error;
  EXPECT_FALSE(client.downloadToFile(server.wideUrl("/file"), target, {}, &error, {},
                                     [&](const Message& line) { lines.push_back(line.text()); }));
  EXPECT_EQ(error.text(), L"erro lendo resposta HTTP");
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(server.seen().size(), 1u);
  EXPECT_FALSE(test::exists(target));
}

}  // namespace
}  // namespace korvan
