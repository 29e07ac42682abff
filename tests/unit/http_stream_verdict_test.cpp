// Whether installs may stream a URL, judged on the head of the answer to a
// range request, and which validator If-Range then carries.
#include <gtest/gtest.h>

#include <string>

#include "core/http/http_common.h"
#include "core/os/text.h"

namespace korvan::http {
namespace {

// probeResult turns a response head into an HttpProbeResult. streamVerdict then gives the first
// failing reason, or Streams. strongValidator chooses the If-Range value independently of the
// verdict: the trimmed strong ETag, else Last-Modified, else empty. That is why "200 to the range"
// still yields "v1".
TEST(StreamVerdict, TableOfAnswers) {
  constexpr wchar_t kDate[] = L"Wed, 21 Oct 2015 07:28:00 GMT";
  struct Row {
    const char* name;
    ResponseHead head;
    StreamVerdict verdict;
    std::wstring validator;
  };
  // Every head gets Content-Length 512 and a default empty transfer and content encoding.
  const auto head = [](long status, std::wstring range, std::wstring etag, std::wstring lastModified,
                       std::wstring transferEncoding = {}, std::wstring contentEncoding = {}) {
    ResponseHead h;
    h.status = status;
    h.contentLength = L"512";
    h.contentRange = std::move(range);
    h.etag = std::move(etag);
    h.lastModified = std::move(lastModified);
    h.transferEncoding = std::move(transferEncoding);
    h.contentEncoding = std::move(contentEncoding);
    return h;
  };
  // Content codings are read as a list applied in turn. "identity" is matched ignoring case and
  // blanks. A list whose last coding is gzip makes the body Encoded.
  const Row rows[] = {
      {"206, total, strong ETag", head(206, L"bytes 488-999/1000", L" \"v1\" ", kDate), StreamVerdict::Streams, L"\"v1\""},
      {"206, total, Last-Modified only", head(206, L"bytes 0-0/1000", L"", kDate), StreamVerdict::Streams, kDate},
      {"weak ETag beside Last-Modified: Last-Modified carries it", head(206, L"bytes 0-0/1000", L"W/\"v1\"", kDate),
       StreamVerdict::Streams, kDate},
      {"200 to the range", head(200, L"", L"\"v1\"", kDate), StreamVerdict::NoRange, L"\"v1\""},
      {"206 without a total", head(206, L"bytes 0-0/*", L"\"v1\"", kDate), StreamVerdict::NoLength, L"\"v1\""},
      {"no validator", head(206, L"bytes 0-0/1000", L"", L""), StreamVerdict::NoValidator, L""},
      {"weak ETag only", head(206, L"bytes 0-0/1000", L"W/\"v1\"", L""), StreamVerdict::WeakValidator, L""},
      {"chunked", head(206, L"bytes 0-0/1000", L"\"v1\"", kDate, L"chunked"), StreamVerdict::Chunked, L"\"v1\""},
      {"gzip-encoded", head(206, L"bytes 0-0/1000", L"\"v1\"", kDate, L"", L"gzip"), StreamVerdict::Encoded,
       L"\"v1\""},
      {"identity named", head(206, L"bytes 0-0/1000", L"\"v1\"", kDate, L"", L" Identity "), StreamVerdict::Streams,
       L"\"v1\""},
      {"codings applied in turn, the last gzip",
       head(206, L"bytes 0-0/1000", L"\"v1\"", kDate, L"", L"identity, gzip"), StreamVerdict::Encoded,
       L"\"v1\""},
  };
  for (const auto& row : rows) {
    const HttpProbeResult answer = probeResult(row.head);
    EXPECT_EQ(streamVerdict(answer), row.verdict) << row.name;
    // Both sides are converted to UTF-8 before comparing, so a mismatch prints as readable text.
    EXPECT_EQ(wideToUtf8(strongValidator(answer)), wideToUtf8(row.validator)) << row.name;
  }
}

// For a 206, first and length come from Content-Range: start 488 and total 1000. Chunked is false
// with no Transfer-Encoding.
TEST(StreamVerdict, A206SaysWhereItsBytesStartAndHowLongTheFileIs) {
  ResponseHead h;
  h.status = 206;
  h.contentRange = L"bytes 488-999/1000";
  HttpProbeResult r = probeResult(h);
  EXPECT_EQ(r.first, 488u);
  EXPECT_EQ(r.length, 1000u);
  EXPECT_FALSE(r.chunked);
  // A 200's body starts at the file's first byte whatever it claims.
  h.status = 200;
  // A 200 takes its length from Content-Length, and first stays 0 whatever Content-Range says.
  h.contentLength = L"1000";
  r = probeResult(h);
  EXPECT_EQ(r.first, 0u);
  EXPECT_EQ(r.length, 1000u);
}

// Later ranges of one version (total 1000, ETag "v1"), asked from byte 500:
// which answers continue it, which say the file changed, and which show a
// server that cannot serve one version by ranges.
TEST(StreamVerdict, LaterRangesAreJudgedAgainstTheVersionRead) {
  // judgeRangeAnswer compares each reply with the version read (total 1000, ETag "v1") when asking
  // from byte 500. A 206 starting at 500 under "v1" and 1000 is Same, even if shorter. A different
  // or missing validator, another total, a 416, or a 200 under another ETag are Changed. A 200
  // under "v1" is Whole, a 206 without Content-Range is Multipart, another start is Shifted, and
  // other statuses are Refused.
  struct Row {
    const char* name;
    long status;
    std::wstring contentRange, etag, contentLength;
    RangeAnswer want;
  };
  const Row rows[] = {
      {"the bytes asked for", 206, L"bytes 500-999/1000", L"\"v1\"", L"500", RangeAnswer::Same},
      {"fewer bytes, from the byte asked", 206, L"bytes 500-599/1000", L"\"v1\"", L"100", RangeAnswer::Same},
      {"another validator", 206, L"bytes 500-999/1000", L"\"v2\"", L"500", RangeAnswer::Changed},
      {"no validator at all", 206, L"bytes 500-999/1000", L"", L"500", RangeAnswer::Changed},
      {"another total", 206, L"bytes 500-1000/1001", L"\"v1\"", L"501", RangeAnswer::Changed},
      {"a 200 under another validator (If-Range did its job)", 200, L"", L"\"v2\"", L"1000",
       RangeAnswer::Changed},
      {"a 200 under the same validator: the range ignored", 200, L"", L"\"v1\"", L"1000", RangeAnswer::Whole},
      {"multipart: no plain Content-Range", 206, L"", L"\"v1\"", L"700", RangeAnswer::Multipart},
      {"shifted by one", 206, L"bytes 501-999/1000", L"\"v1\"", L"499", RangeAnswer::Shifted},
      {"416: the file is shorter now", 416, L"bytes */400", L"\"v1\"", L"0", RangeAnswer::Changed},
      {"503", 503, L"", L"", L"0", RangeAnswer::Refused},
  };
  for (const Row& row : rows) {
    ResponseHead h;
    h.status = row.status;
    h.contentRange = row.contentRange;
    h.etag = row.etag;
    h.contentLength = row.contentLength;
    EXPECT_EQ(judgeRangeAnswer(probeResult(h), 1000, L"\"v1\"", 500), row.want) << row.name;
  }
}

// refuseEncoded returns false for a gzip body on a 200 or 206. It writes a message naming the
// coding and the URL, and returns true for identity.
TEST(StreamVerdict, OnlyAnIdentityBodyIsTheFile) {
  ResponseHead h;
  h.url = L"http://h/m.zip";
  Failure err;
  for (long status : {200L, 206L}) {
    h.status = status;
    h.contentEncoding = L"gzip";
    // err is reset so each check starts without the message of the previous status.
    err = {};
    EXPECT_FALSE(refuseEncoded(h, &err)) << status;
    EXPECT_EQ(err.text(), L"o servidor enviou o arquivo compactado (gzip): http://h/m.zip");
    h.contentEncoding = L"identity";
    EXPECT_TRUE(refuseEncoded(h, &err)) << status;
  }
  // An error page may be compressed: its status is what counts.
  h.status = 404;
  h.contentEncoding = L"gzip";
  // A 404 passes even when gzipped, because only 200 and 206 bodies are checked for encoding.
  EXPECT_TRUE(refuseEncoded(h, &err));
}

}  // namespace
}  // namespace korvan::http
