// The downloader against a scripted loopback server: what ends up in the
// target file, what the caller is told, and what the server saw. The same
// source runs natively (libcurl) and under Wine (WinHTTP).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/os/failure_cause.h"
#include "core/os/file.h"
#include "core/http/http_client.h"
#include "core/os/text.h"
#include "tests/support/platform.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace korvan {
namespace {

using test::Route;
using test::TestServer;

constexpr uint64_t kBlock = 65536;
const std::string kOld = "contents from before";

struct Outcome {
  bool ok = false;
  std::wstring error;
  FailureCause cause;
  std::vector<DownloadProgressChunk> reports;
};

// Generous bounds so that a fault shows as a failure, not a hung run.
HttpTimeouts testTimeouts() { return {std::chrono::seconds(5), std::chrono::seconds(10)}; }

class HttpClientTest : public ::testing::Test {
 protected:
  // The server outlives the client, whose session may hold pooled connections.
  TestServer server;
  test::TempDir dir;
  HttpClient client{testTimeouts()};
  std::wstring target = dir.file("archive.zip");

  Outcome download(const std::wstring& url, const std::wstring& extraHeaders = {}) {
    return downloadWith(client, url, extraHeaders);
  }
  Outcome downloadWith(HttpClient& c, const std::wstring& url, const std::wstring& extraHeaders = {}) {
    Outcome o;
    Failure failure = Message::plain(L"text from before");  // replaced on failure
    o.ok = c.downloadToFile(
        url, target, [&](const DownloadProgressChunk& chunk) { o.reports.push_back(chunk); },
        &failure, extraHeaders);
    o.error = failure.text();
    o.cause = failure.cause;
    return o;
  }
  std::wstring url(const std::string& path) const { return server.wideUrl(path); }
};

// Cumulative, each block at most 64 KiB, the last one the whole size.
void expectReports(const std::vector<DownloadProgressChunk>& reports, uint64_t size, uint64_t total,
                   const char* name) {
  uint64_t previous = 0;
  for (const auto& r : reports) {
    EXPECT_GT(r.downloaded, previous) << name;
    EXPECT_LE(r.downloaded - previous, kBlock) << name;
    EXPECT_EQ(r.total, total) << name;
    previous = r.downloaded;
  }
  EXPECT_EQ(previous, size) << name;
  if (size == 0) {
    EXPECT_TRUE(reports.empty()) << name;
  }
}

TEST_F(HttpClientTest, SuccessfulBodiesReplaceTheTargetWithProgressPerBlock) {
  const std::string big = test::noiseBytes(300 * 1024 + 123);
  struct Case {
    const char* name;
    Route route;
    bool announcesLength;
  };
  const Case cases[] = {
      {"with Content-Length", {.body = big}, true},
      {"chunked, no length", {.body = big, .framing = Route::Framing::Chunked}, false},
      {"ended by closing, no length", {.body = big, .framing = Route::Framing::UntilClose}, false},
      {"one byte", {.body = "x"}, true},
      {"empty with Content-Length", {.body = ""}, true},
      {"empty and chunked", {.body = "", .framing = Route::Framing::Chunked}, false},
  };
  for (const auto& c : cases) {
    server.route("/file", c.route);
    test::writeBytes(target, kOld);
    const Outcome o = download(url("/file"));
    ASSERT_TRUE(o.ok) << c.name << ": " << wideToUtf8(o.error);
    EXPECT_EQ(o.error, L"text from before") << c.name;
    EXPECT_EQ(test::readBytes(target), c.route.body) << c.name;
    expectReports(o.reports, c.route.body.size(), c.announcesLength ? c.route.body.size() : 0, c.name);
    // libcurl hands over 16 KiB at a time; the native backend gathers whole
    // blocks so that reports keep WinHTTP's pace. (WinHTTP's blocks are
    // whatever is available, up to 64 KiB.)
    if (kPathSeparator == L'/') {
      EXPECT_EQ(o.reports.size(), (c.route.body.size() + kBlock - 1) / kBlock) << c.name;
    }
  }
}

TEST_F(HttpClientTest, UrlsAsPublishersWriteThemAreEscapedNotRefused) {
  server.route("/Korvan Cliente/a\xC3\xA7\xC3\xA3o.zip", {.body = "escaped"});
  const Outcome o = download(url("/Korvan Cliente/a\xC3\xA7\xC3\xA3o.zip"));
  ASSERT_TRUE(o.ok) << wideToUtf8(o.error);
  EXPECT_EQ(test::readBytes(target), "escaped");
}

TEST_F(HttpClientTest, AnswersOtherThan200FailAndLeaveTheTargetAlone) {
  struct Case {
    int status;
    std::string body;
    // Wine's WinHTTP fails the whole receive when a redirect it would follow
    // has no Location, instead of handing the answer back.
    bool wineDiffers = false;
  };
  const Case cases[] = {
      {404, "not here"}, {204, ""}, {206, "partial"}, {500, "oops"}, {302, "no Location", true}};
  for (const auto& c : cases) {
    if (c.wineDiffers && test::underWine()) continue;
    server.route("/file", {.status = c.status, .body = c.body});
    test::writeBytes(target, kOld);
    Outcome o = download(url("/file"));
    EXPECT_FALSE(o.ok) << c.status;
    EXPECT_EQ(o.error, L"HTTP " + std::to_wstring(c.status) + L" em " + url("/file"));
    EXPECT_EQ(test::readBytes(target), kOld) << c.status;
    EXPECT_TRUE(o.reports.empty()) << c.status;

    std::filesystem::remove(test::fsPath(target));
    o = download(url("/file"));
    EXPECT_FALSE(test::exists(target)) << c.status << ": created for a failed request";
  }
}

TEST_F(HttpClientTest, RedirectsAreFollowedByTheStackWithoutExtraHeaders) {
  server.route("/new", {.body = "moved body"});
  server.route("/hop", Route::redirect(302, server.url("/new")));
  struct Case {
    const char* name;
    Route first;
    bool wineDiffers = false;  // Wine's WinHTTP follows only 301, 302 and 307
  };
  const Case cases[] = {
      {"301 absolute", Route::redirect(301, server.url("/new"))},
      {"302 relative", Route::redirect(302, "/new")},
      {"303", Route::redirect(303, server.url("/new")), true},
      {"307", Route::redirect(307, server.url("/new"))},
      {"308", Route::redirect(308, server.url("/new")), true},
      {"two hops", Route::redirect(302, server.url("/hop"))},
  };
  for (const auto& c : cases) {
    if (c.wineDiffers && test::underWine()) continue;
    server.route("/old", c.first);
    const Outcome o = download(url("/old"));
    ASSERT_TRUE(o.ok) << c.name << ": " << wideToUtf8(o.error);
    EXPECT_EQ(test::readBytes(target), "moved body") << c.name;
  }
  for (const auto& seen : server.seen()) {
    EXPECT_EQ(seen.header("user-agent"), "KorvanLauncher/1.0") << seen.path;
  }
}

// Past the stack's own limit a redirect loop fails, by the same text on
// every backend.
TEST_F(HttpClientTest, ARedirectLoopFailsByName) {
  server.route("/loop", Route::redirect(302, "/loop"));
  test::writeBytes(target, kOld);
  const Outcome o = download(url("/loop"));
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error, L"muitos redirects em " + url("/loop"));
  EXPECT_EQ(test::readBytes(target), kOld);
  EXPECT_GT(server.seen().size(), 1u);
}

TEST_F(HttpClientTest, ExtraHeadersReachOnlyTheFirstServerAndItsRedirectIsFollowedOnce) {
  server.route("/new", {.body = "moved body"});
  server.route("/old", Route::redirect(302, server.url("/new")));
  const Outcome o = download(url("/old"), L"X-Korvan-Token: abc\r\nX-Second: two");
  ASSERT_TRUE(o.ok) << wideToUtf8(o.error);
  EXPECT_EQ(test::readBytes(target), "moved body");

  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].path, "/old");
  EXPECT_EQ(seen[0].header("x-korvan-token"), "abc");
  EXPECT_EQ(seen[0].header("x-second"), "two");
  EXPECT_EQ(seen[1].path, "/new");
  EXPECT_FALSE(seen[1].hasHeader("x-korvan-token"));
  EXPECT_FALSE(seen[1].hasHeader("x-second"));
  for (const auto& s : seen) EXPECT_EQ(s.header("user-agent"), "KorvanLauncher/1.0") << s.path;
}

TEST_F(HttpClientTest, ManualRedirectFailuresNameTheirUrl) {
  server.route("/new", {.body = "moved body"});
  server.route("/loop", Route::redirect(302, "/loop"));
  struct Case {
    const char* name;
    Route first;
    std::wstring error;
  };
  const Case cases[] = {
      // Taken as a complete URL, as it stands.
      {"relative Location", Route::redirect(302, "/new"), L"URL inválida: /new"},
      {"no Location", {.status = 301}, L"redirect sem Location em " + url("/old")},
      {"Location of another scheme", Route::redirect(302, "file:///etc/passwd"),
       L"URL inválida: file:///etc/passwd"},
      // The follow-up request follows redirects by itself, up to the stack's
      // own limit: an endless chain fails instead of looping.
      {"endless chain after the first hop", Route::redirect(307, server.url("/loop")),
       L"muitos redirects em " + url("/loop")},
  };
  for (const auto& c : cases) {
    server.route("/old", c.first);
    test::writeBytes(target, kOld);
    const Outcome o = download(url("/old"), L"X-Korvan-Token: abc");
    EXPECT_FALSE(o.ok) << c.name;
    EXPECT_EQ(o.error, c.error) << c.name;
    EXPECT_EQ(test::readBytes(target), kOld) << c.name;
  }
}

TEST_F(HttpClientTest, HeaderLinesThatAreNoHeadersAreRefusedBeforeSending) {
  server.route("/file", {.body = "body"});
  const Outcome o = download(url("/file"), L"this is no header line");
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error, L"falha ao adicionar cabeçalhos");
  EXPECT_FALSE(test::exists(target));
  EXPECT_TRUE(server.seen().empty());
}

TEST_F(HttpClientTest, OnlyHttpAndHttpsUrlsAreFetched) {
  test::writeBytes(dir.path() / "secret.txt", "local secret");
  const std::wstring localFile = L"file://" + test::widePath(dir.path() / "secret.txt");
  const std::wstring cases[] = {
      L"",
      L"127.0.0.1/archive.zip",  // no scheme
      L"http//127.0.0.1/archive.zip",
      localFile,
      L"ftp://127.0.0.1/archive.zip",
      L"http://" + std::wstring(256, L'a') + L"/archive.zip",
  };
  for (const auto& u : cases) {
    test::writeBytes(target, kOld);
    const Outcome o = download(u);
    EXPECT_FALSE(o.ok) << wideToUtf8(u);
    EXPECT_EQ(o.error, L"URL inválida: " + u);
    EXPECT_EQ(test::readBytes(target), kOld) << wideToUtf8(u);
  }

  // Followed by the stack, a redirect to a local file is refused as well.
  server.route("/go", Route::redirect(302, wideToUtf8(localFile)));
  std::filesystem::remove(test::fsPath(target));
  const Outcome o = download(url("/go"));
  EXPECT_FALSE(o.ok);
  EXPECT_FALSE(test::exists(target));
  // Wine's WinHTTP takes a Location it cannot crack for a path on the same
  // server and fails there; only the text differs.
  if (!test::underWine()) {
    EXPECT_EQ(o.error, L"URL inválida: " + localFile);
  }
}

TEST_F(HttpClientTest, ABodyThatBreaksOffIsNoDownloadAndLeavesNoFile) {
  const std::string part = test::noiseBytes(150 * 1024);
  constexpr uint64_t kFiveGiB = 5ull << 30;
  struct Case {
    const char* name;
    Route route;
    uint64_t total;  // in the reports
    std::wstring error;
    bool wineDiffers = false;
  };
  const Case cases[] = {
      // The server closes cleanly, so the stack sees a normal end: only the
      // announced length shows the loss.
      {"shorter than announced",
       {.body = part, .announcedLength = part.size() * 2, .cutAfterBody = true},
       part.size() * 2,
       L"erro lendo dados do download"},
      // Above 4 GiB the length must still be read whole, or the cut goes unseen.
      {"announced above 4 GiB",
       {.body = part, .announcedLength = kFiveGiB, .cutAfterBody = true},
       kFiveGiB,
       L"erro lendo dados do download"},
      // Without a length the stack itself must notice the missing last chunk.
      // Windows' WinHTTP does; Wine's takes the close for the end of the body.
      {"chunked without its last chunk",
       {.body = part, .framing = Route::Framing::Chunked, .cutAfterBody = true},
       0,
       L"erro lendo resposta HTTP",
       true},
  };
  for (const auto& c : cases) {
    if (c.wineDiffers && test::underWine()) continue;
    server.route("/file", c.route);
    test::writeBytes(target, kOld);
    const Outcome o = download(url("/file"));
    EXPECT_FALSE(o.ok) << c.name;
    EXPECT_EQ(o.error, c.error) << c.name;
    EXPECT_FALSE(test::exists(target)) << c.name << ": partial file left behind";
    ASSERT_FALSE(o.reports.empty()) << c.name;
    EXPECT_EQ(o.reports.back().total, c.total) << c.name;
    EXPECT_LE(o.reports.back().downloaded, part.size()) << c.name;
  }
}

// The cause beneath a time-out's text, whichever watch saw it.
void expectTimedOut(const FailureCause& cause, const char* what) {
  EXPECT_EQ(failureKindName(cause.kind), "timed_out") << what << ": " << cause.source << " " << cause.code;
}

TEST_F(HttpClientTest, AServerThatStopsSendingTimesOut) {
  HttpClient impatient({std::chrono::seconds(5), std::chrono::seconds(1)});
  server.route("/silent", {.body = "never sent", .stallBeforeHeaders = true});
  server.route("/stuck", {.body = test::noiseBytes(100 * 1024), .announcedLength = 1 << 20, .stallAfterBody = true});

  test::writeBytes(target, kOld);
  Outcome o = downloadWith(impatient, url("/silent"));
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error, L"falha na requisição HTTP");
  expectTimedOut(o.cause, "no answer at all");
  EXPECT_EQ(test::readBytes(target), kOld) << "touched before any answer";

  o = downloadWith(impatient, url("/stuck"));
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error, L"erro lendo resposta HTTP");
  expectTimedOut(o.cause, "a body that stops");
  EXPECT_FALSE(test::exists(target));
}

TEST_F(HttpClientTest, TargetsThatCannotBeWritten) {
  server.route("/file", {.body = test::noiseBytes(200 * 1024)});

  const std::wstring inMissingFolder = dir.file("no-such-folder") + kPathSeparator + L"archive.zip";
  Failure error;
  EXPECT_FALSE(client.downloadToFile(url("/file"), inMissingFolder, {}, &error));
  EXPECT_EQ(error.text(), L"não foi possível criar " + inMissingFolder);
  EXPECT_FALSE(test::exists(dir.file("no-such-folder"))) << "folders are not the downloader's business";

  const std::wstring full = test::fullDiskLink(dir);
  if (full.empty()) GTEST_SKIP() << "no /dev/full to link to here (Wine)";
  EXPECT_FALSE(client.downloadToFile(url("/file"), full, {}, &error));
  EXPECT_EQ(error.text(), L"erro gravando " + full);
  EXPECT_FALSE(std::filesystem::is_symlink(test::fsPath(full))) << "the failed output stays";
  EXPECT_TRUE(std::filesystem::exists("/dev/full"));
}

TEST_F(HttpClientTest, ConnectionAndTlsFailures) {
  int closedPort = 0;
  {
    TestServer gone;
    closedPort = gone.port();
  }
  // The text stays one; the cause beneath it names the refusal (Unknown:
  // the stack's own code is noted, with no class to put it in).
  struct Case {
    std::wstring url;
    FailureKind kind;
  };
  std::vector<Case> urls = {
      {L"http://127.0.0.1:" + std::to_wstring(closedPort) + L"/archive.zip", FailureKind::ConnectionRefused},
      // TLS spoken to a server that does not speak it.
      {L"https://127.0.0.1:" + std::to_wstring(server.port()) + L"/archive.zip", FailureKind::Unknown},
  };
  std::unique_ptr<TestServer> tls;
  if (TestServer::tlsAvailable()) {
    // A certificate nobody vouches for: the checks stay on, so no download.
    tls = std::make_unique<TestServer>(TestServer::Transport::SelfSignedTls);
    tls->route("/archive.zip", {.body = "must not arrive"});
    urls.push_back({tls->wideUrl("/archive.zip"), FailureKind::CertificateUntrusted});
  }
  for (const auto& [u, kind] : urls) {
    test::writeBytes(target, kOld);
    const Outcome o = download(u);
    EXPECT_FALSE(o.ok) << wideToUtf8(u);
    EXPECT_EQ(o.error, L"falha na requisição HTTP") << wideToUtf8(u);
    const FailureCause& cause = o.cause;
    EXPECT_FALSE(cause.source.empty()) << wideToUtf8(u);
    EXPECT_NE(cause.code, 0) << wideToUtf8(u);
    if (kind != FailureKind::Unknown) {
      EXPECT_EQ(failureKindName(cause.kind), failureKindName(kind)) << wideToUtf8(u) << " " << cause.code;
    }
    EXPECT_EQ(test::readBytes(target), kOld) << wideToUtf8(u);
  }
}

TEST_F(HttpClientTest, NullErrorOutFailsTheSameWayWithoutText) {
  server.route("/file", {.body = "body"});
  server.route("/cut", {.body = "part", .announcedLength = 100, .cutAfterBody = true});
  EXPECT_FALSE(client.downloadToFile(L"not a url", target, {}, nullptr));
  EXPECT_FALSE(client.downloadToFile(url("/missing"), target, {}, nullptr));
  EXPECT_FALSE(client.downloadToFile(url("/cut"), target, {}, nullptr));
  EXPECT_FALSE(test::exists(target));
  EXPECT_TRUE(client.downloadToFile(url("/file"), target, {}, nullptr));
  EXPECT_EQ(test::readBytes(target), "body");
  std::string body;
  EXPECT_FALSE(client.getToString(url("/missing"), body, nullptr));
}

TEST_F(HttpClientTest, GetToStringKeepsWhatArrived) {
  const std::string big = test::noiseBytes(200 * 1024 + 7);
  server.route("/big", {.body = big, .framing = Route::Framing::Chunked});
  server.route("/empty", {.body = ""});
  server.route("/short", {.body = "first part", .announcedLength = 1000, .cutAfterBody = true});
  server.route("/missing", {.status = 404});

  std::string body = "before";
  Failure error;
  EXPECT_TRUE(client.getToString(url("/big"), body, &error));
  EXPECT_EQ(body, big);
  EXPECT_TRUE(client.getToString(url("/empty"), body, &error));
  EXPECT_EQ(body, "");

  body = "before";
  EXPECT_FALSE(client.getToString(url("/missing"), body, &error));
  EXPECT_EQ(error.text(), L"HTTP 404 em " + url("/missing"));
  EXPECT_EQ(error.cause.source, "HTTP");
  EXPECT_EQ(error.cause.code, 404);
  EXPECT_EQ(body, "before") << "a failed request leaves the body alone";

  EXPECT_FALSE(client.getToString(url("/short"), body, &error));
  EXPECT_EQ(error.text(), L"erro lendo dados");
  EXPECT_EQ(body, "first part");
}

}  // namespace
}  // namespace korvan

namespace korvan {
namespace {

// A chunked body with a Content-Length beside it: the length is ignored, so
// the body counts as complete and no report carries the lie.
TEST_F(HttpClientTest, AChunkedBodyIgnoresAContentLength) {
  const std::string body = test::noiseBytes(150 * 1024, 3);
  Route lying{.body = body, .framing = Route::Framing::Chunked};
  lying.headers.emplace_back("Content-Length", "1000");
  server.route("/file", lying);
  const Outcome o = download(url("/file"));
  ASSERT_TRUE(o.ok) << wideToUtf8(o.error);
  EXPECT_TRUE(test::readBytes(target) == body);
  ASSERT_FALSE(o.reports.empty());
  for (const auto& r : o.reports) EXPECT_EQ(r.total, 0u) << r.downloaded;
  std::string text;
  Failure error;
  EXPECT_TRUE(client.getToString(url("/file"), text, &error)) << wideToUtf8(error.text());
  EXPECT_TRUE(text == body);
}

// A server that sends a byte now and then never goes silent long enough to
// stall, but it breaks the low-speed rule (here shortened to 1 KiB a second).
TEST_F(HttpClientTest, ATricklingServerFailsAsAStall) {
  HttpTimeouts rule = testTimeouts();
  rule.lowSpeedWindow = std::chrono::seconds(1);
  HttpClient impatient(rule);
  server.route("/trickle", {.body = std::string(100, 'x'), .trickleMs = 100});
  test::writeBytes(target, kOld);
  const Outcome o = downloadWith(impatient, url("/trickle"));
  EXPECT_FALSE(o.ok);
  EXPECT_EQ(o.error, L"erro lendo resposta HTTP");
  EXPECT_FALSE(test::exists(target));
  // Fast enough: the same rule lets a quick body through.
  server.route("/quick", {.body = test::noiseBytes(300 * 1024)});
  EXPECT_TRUE(downloadWith(impatient, url("/quick")).ok);
  // The rule holds for every window, not for the transfer so far: a fast
  // start does not pay for a trickle after it.
  server.route("/slowing", {.body = test::noiseBytes(8 * 1024 + 100), .trickleMs = 100, .trickleAfter = 8 * 1024});
  const Outcome slowing = downloadWith(impatient, url("/slowing"));
  EXPECT_FALSE(slowing.ok);
  EXPECT_EQ(slowing.error, L"erro lendo resposta HTTP");
  EXPECT_FALSE(test::exists(target));
}

// A probe asks for the first byte and keeps the head of the answer, on the
// same request path as a download: the stack follows redirects with the
// range going along, and failures give the same texts.
TEST_F(HttpClientTest, AProbeKeepsTheHeadOfItsAnswer) {
  const std::string body = test::noiseBytes(300 * 1024, 5);
  const std::string date = "Wed, 21 Oct 2015 07:28:00 GMT";
  server.route("/ranged", {.body = body, .headers = {{"ETag", "\"e1\""}}});
  server.route("/plain", {.body = body, .headers = {{"Last-Modified", date}}, .servesRanges = false});
  server.route("/chunked", {.body = body, .framing = Route::Framing::Chunked});
  server.route("/hop", Route::redirect(302, server.url("/ranged")));
  struct Case {
    const char* path;
    long status;
    bool lengthKnown;
    bool ranges;
    std::wstring etag, lastModified;
  };
  const Case cases[] = {
      {"/ranged", 206, true, true, L"\"e1\"", L""},
      {"/hop", 206, true, true, L"\"e1\"", L""},
      {"/plain", 200, true, false, L"", utf8ToWide(date)},
      {"/chunked", 200, false, false, L"", L""},
  };
  for (const Case& c : cases) {
    HttpProbeResult r;
    Failure error;
    ASSERT_TRUE(client.probe(url(c.path), &r, &error))
        << c.path << ": " << wideToUtf8(error.text());
    EXPECT_EQ(r.status, c.status) << c.path;
    EXPECT_EQ(r.lengthKnown, c.lengthKnown) << c.path;
    EXPECT_EQ(r.length, c.lengthKnown ? body.size() : 0u) << c.path;
    EXPECT_EQ(r.rangeAnswered, c.ranges) << c.path;
    EXPECT_EQ(r.acceptRanges, c.ranges) << c.path;
    EXPECT_EQ(r.etag, c.etag) << c.path;
    EXPECT_EQ(r.lastModified, c.lastModified) << c.path;
  }
  for (const auto& seen : server.seen()) {
    EXPECT_EQ(seen.method, "GET") << seen.path;
    EXPECT_EQ(seen.header("range"), "bytes=0-0") << seen.path;
    EXPECT_EQ(seen.header("user-agent"), "KorvanLauncher/1.0") << seen.path;
  }

  server.route("/elsewhere", Route::redirect(302, "file:///etc/passwd"));
  struct Refusal {
    std::wstring url;
    std::wstring error;
    bool wineDiffers = false;  // Wine's WinHTTP takes such a Location for a path
  };
  const Refusal failures[] = {
      {url("/missing"), L"HTTP 404 em " + url("/missing")},
      {L"ftp://127.0.0.1/archive.zip", L"URL inválida: ftp://127.0.0.1/archive.zip"},
      {url("/elsewhere"), L"URL inválida: file:///etc/passwd", true},
  };
  for (const Refusal& f : failures) {
    if (f.wineDiffers && test::underWine()) continue;
    HttpProbeResult r;
    Failure error = Message::plain(L"text from before");
    EXPECT_FALSE(client.probe(f.url, &r, &error)) << wideToUtf8(f.url);
    EXPECT_EQ(error.text(), f.error);
  }
}

}  // namespace
}  // namespace korvan
