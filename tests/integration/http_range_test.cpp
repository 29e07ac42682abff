// Ranged GETs handed to a receiver as the bytes arrive: how each one ends,
// what the receiver saw, and what the server was asked. Natively against
// libcurl, under Wine against WinHTTP.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/http/http_client.h"
#include "core/os/text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace korvan {
namespace {

using test::Route;
using test::TestServer;

// Keeps what arrives; declines or refuses where told to.
class Keeper : public RangeReceiver {
 public:
  // When set, head() returns false, so getRange ends as Declined and no body bytes reach the
  // receiver (the "stale If-Range" row expects an empty body).
  bool declineHead = false;
  // Copied into errorOut only when non-empty, so a plain decline leaves err empty (errorText
  // false) while the 404 row's decline carries "not found".
  std::wstring headError;  // set when declining with a failure
  // npos never trips the check in bytes(), since the body cannot reach that size; the row with 1
  // refuses on the first chunk handed over.
  size_t refuseAfter = std::string::npos;

  // Every head is kept, whether or not it is declined, so a row can check the status the receiver
  // saw.
  bool head(const HttpProbeResult& answer, Failure* errorOut) override {
    heads.push_back(answer);
    if (!declineHead) return true;
    if (!headError.empty()) *errorOut = Message::plain(headError);
    return false;
  }
  // The chunk is appended before the check, so the refused chunk stays in body; this is why a
  // refusing row expects a non-empty body.
  bool bytes(const unsigned char* data, size_t count, Failure* errorOut) override {
    body.append(reinterpret_cast<const char*>(data), count);
    if (body.size() < refuseAfter) return true;
    *errorOut = Message::plain(L"receiver refuses");
    return false;
  }

  std::vector<HttpProbeResult> heads;
  std::string body;
};

TEST(HttpRange, EachWayARangedGetEnds) {
  TestServer server;
  const std::string body = test::noiseBytes(700'000);
  const uint64_t size = body.size();
  const std::string etag = "\"r1\"";
  server.route("/plain.zip", {.body = body, .headers = {{"ETag", etag}}});
  // With the range starting at 5000 the break comes after 300'000 bytes of answer, which is
  // exactly body.substr(5000, 300'000) in the row below.
  server.route("/cut.zip", {.body = body, .headers = {{"ETag", etag}}, .faults = Route::Faults{.cuts = {300'000}}});
  server.route("/chunked.zip", {.body = body, .framing = Route::Framing::Chunked});
  // No ranges served and 100 bytes announced beyond the body: the answer is a 200 with the whole
  // file, cut short, so it ends as Broke after every byte of body.
  server.route("/short.zip",
               {.body = body, .announcedLength = size + 100, .cutAfterBody = true, .servesRanges = false});
  server.route("/missing.zip", {.status = 404});
  int closedPort = 0;
  {
    TestServer gone;
    closedPort = gone.port();
  }

  struct Row {
    const char* name;
    std::wstring url;
    uint64_t first, last;
    std::string ifRange;
    bool declineHead;
    std::wstring headError;
    size_t refuseAfter;
    RangeEnd end;
    long status;               // the head the receiver saw; 0: none
    std::string bytes;         // what reached the receiver
    bool errorText;            // errorOut holds a text
    std::string rangeAsked;    // the Range header the server saw
  };
  const auto url = [&](const char* path) { return server.wideUrl(path); };
  // The refuseAfter value for rows whose receiver never refuses.
  const size_t all = std::string::npos;
  const Row rows[] = {
      {"a bounded slice", url("/plain.zip"), 1000, 200'999, etag, false, L"", all, RangeEnd::Done, 206,
       body.substr(1000, 200'000), false, "bytes=1000-200999"},
      {"to the end, broken mid-body: the bytes so far", url("/cut.zip"), 5000, HttpClient::kRangeToEnd, etag, false,
       L"", all, RangeEnd::Broke, 206, body.substr(5000, 300'000), true, "bytes=5000-"},
      {"stale If-Range: the whole file, declined at its head", url("/cut.zip"), 5000, HttpClient::kRangeToEnd,
       "\"old\"", true, L"", all, RangeEnd::Declined, 200, "", false, "bytes=5000-"},
      {"a 404 the receiver fails on", url("/missing.zip"), 0, 10, "", true, L"not found", all, RangeEnd::Declined,
       404, "", true, "bytes=0-10"},
      {"the receiver refuses bytes", url("/plain.zip"), 0, HttpClient::kRangeToEnd, "", false, L"", 1, RangeEnd::Failed,
       206, "", true, "bytes=0-"},
      {"a chunked whole file", url("/chunked.zip"), 0, 99, "", false, L"", all, RangeEnd::Done, 200, body, false,
       "bytes=0-99"},
      {"a body short of its length", url("/short.zip"), 0, HttpClient::kRangeToEnd, "", false, L"", all,
       RangeEnd::Broke, 200, body, true, "bytes=0-"},
      {"nothing listens", L"http://127.0.0.1:" + std::to_wstring(closedPort) + L"/x.zip", 0, 9, "", false, L"", all,
       RangeEnd::NoAnswer, 0, "", true, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Keeper keeper;
    keeper.declineHead = row.declineHead;
    keeper.headError = row.headError;
    keeper.refuseAfter = row.refuseAfter;
    HttpClient client;
    Failure err;
    // The count before the call lets the row check that exactly one new request arrived.
    const size_t before = server.seen().size();
    EXPECT_EQ(client.getRange(row.url, row.first, row.last, utf8ToWide(row.ifRange), keeper, &err), row.end);
    EXPECT_EQ(err.empty(), !row.errorText) << wideToUtf8(err.text());
    // Only the text and a non-empty body are checked, since how much the refused first chunk held
    // depends on how the backend hands bytes over.
    if (row.refuseAfter != all) {
      EXPECT_EQ(err.text(), L"receiver refuses");
      EXPECT_FALSE(keeper.body.empty());
    } else {
      EXPECT_TRUE(keeper.body == row.bytes) << keeper.body.size() << " bytes, not " << row.bytes.size();
    }
    // A row with status 0 never got an answer, so no head may have been reported.
    ASSERT_EQ(keeper.heads.size(), row.status == 0 ? 0u : 1u);
    if (row.status != 0) {
      const HttpProbeResult& h = keeper.heads[0];
      EXPECT_EQ(h.status, row.status);
      // Only a 206 carries a range start; length is the whole file's size, not the slice's
      // (700'000 for the 200'000-byte slice).
      if (row.status == 206) {
        EXPECT_EQ(h.first, row.first);
        EXPECT_EQ(h.length, size);
        EXPECT_EQ(wideToUtf8(h.etag), etag);
      }
      EXPECT_EQ(h.chunked, row.url == url("/chunked.zip"));
    }
    const auto seen = server.seen();
    // Nothing reached the server for this row, so there is no request to inspect.
    if (row.rangeAsked.empty()) continue;
    ASSERT_EQ(seen.size(), before + 1);
    EXPECT_EQ(seen.back().header("range"), row.rangeAsked);
    EXPECT_EQ(seen.back().header("if-range"), row.ifRange);
    // With no If-Range given the header must be absent, not merely empty.
    EXPECT_EQ(seen.back().hasHeader("if-range"), !row.ifRange.empty());
  }
}

TEST(HttpRange, ASuffixAsksForTheLastBytes) {
  TestServer server;
  const std::string body = test::noiseBytes(100'000);
  server.route("/tail.zip", {.body = body});
  Keeper keeper;
  HttpClient client;
  Failure err;
  // The last argument asks for a suffix: 22 is the count of final bytes and last (0) goes unused,
  // so the head's first is 100'000 − 22 = 99'978.
  EXPECT_EQ(client.getRange(server.wideUrl("/tail.zip"), 22, 0, L"", keeper, &err, true),
            RangeEnd::Done)
      << wideToUtf8(err.text());
  EXPECT_EQ(server.seen().back().header("range"), "bytes=-22");
  EXPECT_TRUE(keeper.body == body.substr(body.size() - 22));
  ASSERT_EQ(keeper.heads.size(), 1u);
  EXPECT_EQ(keeper.heads[0].first, body.size() - 22);
}

}  // namespace
}  // namespace korvan
