// Whether installs may stream a URL, judged on the head of the answer to a
// range request, and which validator If-Range then carries.
#include <gtest/gtest.h>

#include <string>

#include "core/http/http_common.h"
#include "core/os/text.h"

namespace korvan::http {
namespace {

TEST(StreamVerdict, TableOfAnswers) {
  constexpr wchar_t kDate[] = L"Wed, 21 Oct 2015 07:28:00 GMT";
  struct Row {
    const char* name;
    ResponseHead head;
    StreamVerdict verdict;
    std::wstring validator;
  };
  const auto head = [](long status, std::wstring range, std::wstring etag, std::wstring lastModified,
                       std::wstring transferEncoding = {}) {
    ResponseHead h;
    h.status = status;
    h.contentLength = L"512";
    h.contentRange = std::move(range);
    h.etag = std::move(etag);
    h.lastModified = std::move(lastModified);
    h.transferEncoding = std::move(transferEncoding);
    return h;
  };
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
  };
  for (const auto& row : rows) {
    const HttpProbeResult answer = probeResult(row.head);
    EXPECT_EQ(streamVerdict(answer), row.verdict) << row.name;
    EXPECT_EQ(wideToUtf8(strongValidator(answer)), wideToUtf8(row.validator)) << row.name;
  }
}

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
  h.contentLength = L"1000";
  r = probeResult(h);
  EXPECT_EQ(r.first, 0u);
  EXPECT_EQ(r.length, 1000u);
}

}  // namespace
}  // namespace korvan::http
