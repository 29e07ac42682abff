// What a broken download may resume from, and what it does with each answer
// to a resume request.
#include <gtest/gtest.h>

#include <string>

#include "core/http/http_download.h"

namespace korvan::http {
namespace {

using Verdict = ResumeState::Verdict;

// With 100 of 1000 bytes kept, every resume asks from byte 100, so a matching answer reads "bytes
// 100-999/1000".
constexpr uint64_t kKept = 100;
constexpr uint64_t kTotal = 1000;
// This is the final URL of the first answer, deliberately different from the requested start.zip,
// so it is clear which one resumes use.
const std::wstring kFirstUrl = L"http://127.0.0.1/final.zip";

// Builds the head of the first full answer: a 200 for start.zip redirected to finalUrl, 1000 bytes
// long, carrying the given validators.
ResponseHead whole(const std::wstring& etag, const std::wstring& lastModified,
                   const std::wstring& finalUrl = kFirstUrl) {
  ResponseHead head;
  head.status = 200;
  head.url = L"http://127.0.0.1/start.zip";
  head.finalUrl = finalUrl;
  head.contentLength = std::to_wstring(kTotal);
  head.etag = etag;
  head.lastModified = lastModified;
  return head;
}

// Builds a reply to a resume request with only status, Content-Range and validators set;
// everything else is left default.
ResponseHead answer(long status, const std::wstring& contentRange = {}, const std::wstring& etag = {},
                    const std::wstring& lastModified = {}) {
  ResponseHead head;
  head.status = status;
  head.contentRange = contentRange;
  head.etag = etag;
  head.lastModified = lastModified;
  return head;
}

// Accept needs a 206 that starts exactly at the kept byte (100) with the known total of 1000. The
// header is matched ignoring case and surrounding blanks. A different total means another version,
// so StartOver. An end of 1000 lies past the last byte (999), so Refuse. A 200 means Restart.
TEST(HttpResumeState, AnswersToAResumeAreTakenOnlyWhenTheyContinueTheBytesKept) {
  struct Row {
    const char* name;
    long status;
    std::wstring contentRange;
    Verdict verdict;
  };
  const Row rows[] = {
      {"206 from the first byte missing", 206, L"bytes 100-999/1000", Verdict::Accept},
      {"206 written loosely", 206, L" BYTES 100-999/1000 ", Verdict::Accept},
      {"206 from another byte", 206, L"bytes 101-999/1000", Verdict::Refuse},
      {"206 from the byte before", 206, L"bytes 99-999/1000", Verdict::Refuse},
      {"206 of another total: another version", 206, L"bytes 100-1009/1010", Verdict::StartOver},
      {"206 past its own total", 206, L"bytes 100-1000/1000", Verdict::Refuse},
      {"206 of unknown total", 206, L"bytes 100-999/*", Verdict::Refuse},
      {"206 without Content-Range", 206, L"", Verdict::Refuse},
      {"200: the whole file again", 200, L"", Verdict::Restart},
      {"416", 416, L"bytes */1000", Verdict::Refuse},
      {"500", 500, L"", Verdict::Refuse},
  };
  for (const Row& row : rows) {
    // Every case follows the same order: wholeFile records the first answer, next records the
    // break and builds the resume request, and judge rates the reply against the kept bytes and
    // the total.
    ResumeState state;
    state.wholeFile(whole(L"\"a1\"", L""));
    state.next(kKept, Message::plain(L"the break"));
    EXPECT_EQ(state.judge(answer(row.status, row.contentRange), kKept, kTotal), row.verdict) << row.name;
  }

  // Once restarted, the whole file again means it keeps changing.
  ResumeState state;
  state.wholeFile(whole(L"\"a1\"", L""));
  state.next(kKept, Message::plain(L"the break"));
  ASSERT_EQ(state.judge(answer(200), kKept, kTotal), Verdict::Restart);
  state.wholeFile(whole(L"\"a2\"", L""));
  state.next(kKept, Message::plain(L"the next break"));
  // A second full 200 after a restart is refused, and breakText reports the text passed to the
  // latest next.
  EXPECT_EQ(state.judge(answer(200), kKept, kTotal), Verdict::Refuse);
  EXPECT_EQ(state.breakText().text(), L"the next break");
}

// A server that ignores If-Range answers a resume with a range of whatever
// it has now: bytes of another version are never spliced onto ours.
TEST(HttpResumeState, A206OfAnotherVersionStartsOverOnce) {
  const std::wstring date = L"Wed, 21 Oct 2026 07:28:00 GMT";
  const std::wstring later = L"Thu, 22 Oct 2026 07:28:00 GMT";
  const std::wstring range = L"bytes 100-999/1000";
  struct Row {
    const char* name;
    std::wstring firstEtag, firstDate;  // of the first answer
    std::wstring etag, lastModified;    // of the 206
    Verdict verdict;
  };
  // ETags are compared after trimming, and a weak reply to a strong stored ETag counts as changed.
  // A validator absent from the reply is not compared. When the first ETag was weak or empty,
  // Last-Modified decides instead.
  const Row rows[] = {
      {"the same ETag", L"\"a1\"", date, L" \"a1\" ", later, Verdict::Accept},
      {"another ETag", L"\"a1\"", date, L"\"a2\"", date, Verdict::StartOver},
      {"a weak form of the ETag", L"\"a1\"", L"", L"W/\"a1\"", L"", Verdict::StartOver},
      {"no ETag: nothing said", L"\"a1\"", L"", L"", L"", Verdict::Accept},
      {"the same date", L"W/\"a1\"", date, L"W/\"a2\"", date, Verdict::Accept},
      {"another date", L"", date, L"", later, Verdict::StartOver},
      {"another date under a weak ETag", L"W/\"a1\"", date, L"W/\"a1\"", later, Verdict::StartOver},
      {"no date: nothing said", L"", date, L"\"a2\"", L"", Verdict::Accept},
  };
  for (const Row& row : rows) {
    ResumeState state;
    state.wholeFile(whole(row.firstEtag, row.firstDate));
    state.next(kKept, Message::plain(L"the break"));
    EXPECT_EQ(state.judge(answer(206, range, row.etag, row.lastModified), kKept, kTotal), row.verdict)
        << row.name;
    // ended() reports Changed in exactly the rows judged StartOver.
    EXPECT_EQ(state.ended() == ResumeState::Ended::Changed, row.verdict == Verdict::StartOver) << row.name;
  }

  // Then the whole file, plainly, from the URL that first sent it; only a
  // 200 will do.
  for (const long status : {200L, 206L}) {
    ResumeState state;
    state.wholeFile(whole(L"\"a1\"", L""));
    state.next(kKept, Message::plain(L"the break"));
    ASSERT_EQ(state.judge(answer(206, range, L"\"a2\""), kKept, kTotal), Verdict::StartOver);
    // After StartOver, next goes back to the first final URL with no headers, so no Range is sent.
    // That is why a 206 to it is refused and only a 200 restarts.
    const Request again = state.next(kKept, Message::plain(L"the break"));
    EXPECT_EQ(again.url, kFirstUrl);
    EXPECT_EQ(again.headers, L"");
    EXPECT_EQ(state.judge(answer(status, range, L"\"a2\""), kKept, kTotal),
              status == 200 ? Verdict::Restart : Verdict::Refuse)
        << status;
  }

  // The restart is used up: another change fails, with the last break's text.
  ResumeState state;
  state.wholeFile(whole(L"\"a1\"", L""));
  state.next(kKept, Message::plain(L"the break"));
  ASSERT_EQ(state.judge(answer(200), kKept, kTotal), Verdict::Restart);
  state.wholeFile(whole(L"\"a2\"", L""));
  // The If-Range now carries "a2", the validator from the restart's own answer, not "a1".
  EXPECT_EQ(state.next(kKept, Message::plain(L"the next break")).headers,
            L"Range: bytes=100-\r\nIf-Range: \"a2\"");
  EXPECT_EQ(state.judge(answer(206, range, L"\"a3\""), kKept, kTotal), Verdict::Refuse);
  EXPECT_EQ(state.breakText().text(), L"the next break");
}

// canResume needs a strong ETag or a Last-Modified date. If-Range prefers the trimmed strong ETag,
// and otherwise uses the trimmed date. A weak ETag on its own allows no resume.
TEST(HttpResumeState, OnlyAStrongValidatorOrADateLetsBytesBeContinued) {
  const std::wstring date = L"Wed, 21 Oct 2026 07:28:00 GMT";
  struct Row {
    const char* name;
    std::wstring etag, lastModified;
    std::wstring ifRange;  // empty: no resume
  };
  const Row rows[] = {
      {"strong ETag", L"\"a1\"", date, L"\"a1\""},
      {"strong ETag with blanks", L" \"a1\"\t", L"", L"\"a1\""},
      {"weak ETag: the date", L"W/\"a1\"", date, date},
      {"only a date", L"", L" " + date, date},
      {"only a weak ETag", L"W/\"a1\"", L"", L""},
      {"no validator", L"", L"", L""},
  };
  for (const Row& row : rows) {
    ResumeState state;
    state.wholeFile(whole(row.etag, row.lastModified));
    // canResume is true exactly in rows that have an expected If-Range.
    EXPECT_EQ(state.canResume(kKept, kTotal), !row.ifRange.empty()) << row.name;
    const Request next = state.next(kKept, Message::plain(L"the break"));
    // The headers are checked only where a resume is possible; the format is "Range:
    // bytes=<kept>-", CRLF, "If-Range: <validator>".
    if (!row.ifRange.empty()) {
      EXPECT_EQ(next.headers, L"Range: bytes=100-\r\nIf-Range: " + row.ifRange) << row.name;
    }
  }

  ResumeState state;
  state.wholeFile(whole(L"\"a1\"", L""));
  // Zero kept bytes or an unknown (zero) total rule out a resume.
  EXPECT_FALSE(state.canResume(0, kTotal)) << "nothing kept";
  EXPECT_FALSE(state.canResume(kKept, 0)) << "no length: the end is unknown";
}

TEST(HttpResumeState, ResumesGoStraightToTheUrlThatFirstSentTheFile) {
  ResumeState state;
  state.wholeFile(whole(L"\"a1\"", L""));
  Request next = state.next(kKept, Message::plain(L"the break"));
  EXPECT_EQ(next.url, kFirstUrl);
  EXPECT_FALSE(next.byHand) << "the stack follows a redirect, keeping the range";
  ASSERT_EQ(state.judge(answer(200), kKept, kTotal), Verdict::Restart);
  // The restart's answer arrives from elsewhere.zip, yet the next resume still targets kFirstUrl.
  state.wholeFile(whole(L"\"a2\"", L"", L"http://127.0.0.1/elsewhere.zip"));
  next = state.next(kKept, Message::plain(L"the break"));
  EXPECT_EQ(next.url, kFirstUrl);
  EXPECT_EQ(next.headers, L"Range: bytes=100-\r\nIf-Range: \"a2\"") << "the restart's validator";
}

}  // namespace
}  // namespace korvan::http
