/*
 * Backend-independent HTTP logic: when a redirect is followed, refused or left to the stack;
 * parsing of Content-Length, Content-Range and Accept-Ranges values; URL scheme checks; time-out
 * clamping; and the low-speed watch. probeResult turns a ResponseHead into an HttpProbeResult,
 * which isEncoded, streamVerdict, strongValidator and judgeRangeAnswer then read. judgeRangeAnswer
 * compares a fresh answer's validator, length and first byte against those the caller kept. A
 * static path guarded by one mutex holds the CA file for tests: trustCaForTests writes it and
 * testTrustedCa reads it.
 */
#include "core/http/http_common.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include "core/http/http_messages.h"
#include "core/http/http_test_trust.h"
#include "core/os/text.h"

namespace korvan::http {

Failure statusMessage(long status, const std::wstring& url) {
  return Failure(msg::kHttpStatus)
      .num("status", static_cast<uint64_t>(status))
      .arg("url", url)
      .because({FailureKind::Unknown, "HTTP", status});
}

bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

RedirectStep redirectStep(long status, std::wstring_view location, const std::wstring& url,
                          bool byHand, int redirectsLeft, Failure* errorOut) {
  if (!isRedirectStatus(status)) return RedirectStep::None;
  // Whether the stack stopped at it or we follow it by hand, a redirect to
  // anything but http or https is refused by name.
  if (isOtherScheme(location)) {
    setError(errorOut, Failure(msg::kHttpInvalidUrl).arg("url", location));
    return RedirectStep::Fail;
  }
  // From here on only manual redirects remain. Returning None for a stack-followed redirect makes
  // the caller treat this answer as final.
  if (!byHand) return RedirectStep::None;
  // The budget is checked before the Location, so an exhausted chain reports too many redirects
  // even when Location is missing.
  if (redirectsLeft <= 0) {
    setError(errorOut, Failure(msg::kHttpRedirects).arg("url", url));
    return RedirectStep::Fail;
  }
  if (location.empty()) {
    setError(errorOut, Failure(msg::kHttpNoLocation).arg("url", url));
    return RedirectStep::Fail;
  }
  return RedirectStep::Follow;
}

namespace {

// Digits only, blanks around allowed, up to 2^64 - 1. `value` is left alone
// on failure.
bool parseNumber(std::wstring_view text, uint64_t* value) {
  return parseDecimal(trimBlanks(text), value);
}

bool isBytesUnit(std::wstring_view unit) {
  constexpr std::wstring_view bytes = L"bytes";
  if (unit.size() != bytes.size()) return false;
  // OR-ing 0x20 lower-cases an ASCII capital ('B' 0x42 becomes 'b' 0x62), so "Bytes" and "BYTES"
  // match.
  for (size_t i = 0; i < bytes.size(); ++i)
    if ((unit[i] | 0x20) != bytes[i]) return false;
  return true;
}

}  // namespace

// Absent, malformed and a literal "0" all give 0, and callers cannot tell them apart.
uint64_t parseContentLength(std::wstring_view text) {
  uint64_t value = 0;
  return parseNumber(text, &value) ? value : 0;
}

bool parseContentRange(std::wstring_view text, uint64_t* first, uint64_t* total, uint64_t* lastOut) {
  text = trimBlanks(text);
  const size_t space = text.find(L' ');
  const size_t dash = text.find(L'-');
  const size_t slash = text.rfind(L'/');
  if (space == std::wstring_view::npos || dash == std::wstring_view::npos ||
      slash == std::wstring_view::npos || !(space < dash && dash < slash) ||
      !isBytesUnit(text.substr(0, space)))
    return false;
  uint64_t last = 0;
  const bool ok = parseNumber(text.substr(space + 1, dash - space - 1), first) &&
                  parseNumber(text.substr(dash + 1, slash - dash - 1), &last) &&
                  parseNumber(text.substr(slash + 1), total) && *first <= last && last < *total;
  if (ok && lastOut) *lastOut = last;
  return ok;
}

bool parseContentRangeTotal(std::wstring_view text, uint64_t* total) {
  text = trimBlanks(text);
  const size_t space = text.find(L' ');
  const size_t slash = text.rfind(L'/');
  if (space == std::wstring_view::npos || slash == std::wstring_view::npos ||
      !isBytesUnit(text.substr(0, space)))
    return false;
  return parseNumber(text.substr(slash + 1), total);
}

// Any element naming bytes is enough: "none" gives false, "none, bytes" gives true. Empty elements
// are skipped.
bool acceptsByteRanges(std::wstring_view text) {
  // A list of units; "none" says no.
  while (!text.empty()) {
    const size_t comma = text.find(L',');
    if (isBytesUnit(trimBlanks(text.substr(0, comma)))) return true;
    if (comma == std::wstring_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return false;
}

// Any Transfer-Encoding value, chunked or not, discards the Content-Length.
uint64_t announcedLength(std::wstring_view contentLength, std::wstring_view transferEncoding) {
  return trimBlanks(transferEncoding).empty() ? parseContentLength(contentLength) : 0;
}

std::wstring urlScheme(std::wstring_view url) {
  const auto alpha = [](wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); };
  if (url.empty() || !alpha(url[0])) return {};
  std::wstring scheme;
  for (wchar_t c : url) {
    if (c == L':') return scheme;
    const bool ok = alpha(c) || (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
    if (!ok) return {};
    scheme.push_back(c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c);
  }
  return {};
}

bool isWebScheme(std::wstring_view scheme) { return scheme == L"http" || scheme == L"https"; }

bool isOtherScheme(std::wstring_view url) {
  const std::wstring scheme = urlScheme(url);
  return !scheme.empty() && !isWebScheme(scheme);
}

// Clamps before the cast, so 0 or a negative value becomes 1 and a count above INT_MAX becomes
// INT_MAX rather than wrapping.
int timeoutMillis(std::chrono::milliseconds timeout) {
  return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(timeout.count(), 1, INT_MAX));
}

// With minBytes 1000 and a 10 s window: before 10 s it always passes. At 10 s, 800 bytes since the
// window began fails; 1200 bytes passes and starts the next window at now.
bool LowSpeedWatch::check(uint64_t received, Clock::time_point now) {
  if (now - start_ < window_) return true;
  if (received - startBytes_ < minBytes_) return false;
  start_ = now;
  startBytes_ = received;
  return true;
}

const MessageDef& breakMessage(BodyBreak kind, uint64_t total, const MessageDef& readFailed) {
  // Read always uses the sink's text. Short uses it only when a length was announced. Stack
  // breaks, and Short with no announced length, use the generic read text.
  if (kind == BodyBreak::Read || (kind == BodyBreak::Short && total != 0)) return readFailed;
  return msg::kHttpReadResponse;
}

HttpProbeResult probeResult(const ResponseHead& head) {
  HttpProbeResult r;
  r.status = head.status;
  // A 206 takes its length from the Content-Range total. Any other status falls back to
  // Content-Length.
  if (head.status == 206) {
    r.rangeAnswered = true;
    r.lengthKnown = parseContentRangeTotal(head.contentRange, &r.length);
  } else {
    // A server that ignores the range sends the whole file with its length.
    r.lengthKnown = parseNumber(head.contentLength, &r.length);
  }
  r.acceptRanges = r.rangeAnswered || acceptsByteRanges(head.acceptRanges);
  r.etag = trimBlanks(head.etag);
  r.lastModified = trimBlanks(head.lastModified);
  uint64_t total = 0;
  r.rangeKnown = r.rangeAnswered && parseContentRange(head.contentRange, &r.first, &total, &r.last);
  // A 206 without a single parsable range, such as a multipart answer, leaves first and last at 0.
  if (!r.rangeKnown) r.first = r.last = 0;
  r.chunked = !trimBlanks(head.transferEncoding).empty();
  r.contentEncoding = trimBlanks(head.contentEncoding);
  return r;
}

namespace {
bool isIdentity(std::wstring_view coding) {
  coding = trimBlanks(coding);
  // An absent Content-Encoding counts as identity.
  if (coding.empty()) return true;
  constexpr std::wstring_view identity = L"identity";
  if (coding.size() != identity.size()) return false;
  for (size_t i = 0; i < identity.size(); ++i)
    if ((coding[i] | 0x20) != identity[i]) return false;
  return true;
}
}  // namespace

bool refuseEncoded(const ResponseHead& head, Failure* errorOut) {
  // Only 200 and 206 are checked. Other statuses pass whatever their coding.
  if (!isProbeAnswer(head.status) || isIdentity(head.contentEncoding)) return true;
  setError(errorOut, Failure(msg::kHttpEncoded)
                         .arg("encoding", trimBlanks(head.contentEncoding))
                         .arg("url", head.url));
  return false;
}

bool isStrongEtag(std::wstring_view etag) {
  etag = trimBlanks(etag);
  // The "W/" test is case-sensitive, so a lower-case "w/" counts as strong.
  return !etag.empty() && etag.substr(0, 2) != L"W/";
}

namespace {
std::mutex trustMutex;
std::wstring& trustedCa() {
  static std::wstring path;
  return path;
}
}  // namespace

std::wstring testTrustedCa() {
  const std::lock_guard<std::mutex> lock(trustMutex);
  return trustedCa();
}

}  // namespace korvan::http

namespace korvan {

void trustCaForTests(const std::wstring& pemPath) {
  const std::lock_guard<std::mutex> lock(http::trustMutex);
  http::trustedCa() = pemPath;
}

bool isEncoded(const HttpProbeResult& answer) { return !http::isIdentity(answer.contentEncoding); }

// The first unmet condition, in this order, is the verdict reported.
StreamVerdict streamVerdict(const HttpProbeResult& answer) {
  if (isEncoded(answer)) return StreamVerdict::Encoded;
  if (answer.status != 206) return StreamVerdict::NoRange;
  if (!answer.lengthKnown) return StreamVerdict::NoLength;
  if (answer.chunked) return StreamVerdict::Chunked;
  if (answer.etag.empty() && answer.lastModified.empty()) return StreamVerdict::NoValidator;
  if (strongValidator(answer).empty()) return StreamVerdict::WeakValidator;
  return StreamVerdict::Streams;
}

std::wstring strongValidator(const HttpProbeResult& answer) {
  // A weak or missing ETag falls back to Last-Modified. When both are unusable the result is
  // empty, which streamVerdict reads as WeakValidator.
  return http::isStrongEtag(answer.etag) ? answer.etag : answer.lastModified;
}

RangeAnswer judgeRangeAnswer(const HttpProbeResult& answer, uint64_t total,
                             const std::wstring& validator, uint64_t first) {
  // If-Range carried `validator`: a server that honours it answers another
  // version with a 200 under that version's validator.
  const bool sameValidator = strongValidator(answer) == validator;
  // With Content-Range "bytes 100-199/1234", total 1234, first 100 and the same validator, the
  // result is Same; with first 0 asked for, it is Shifted. A 200 with the same validator and no
  // known length counts as Whole.
  switch (answer.status) {
    case 206:
      if (!answer.rangeKnown) return RangeAnswer::Multipart;
      if (answer.length != total || !sameValidator) return RangeAnswer::Changed;
      return answer.first == first ? RangeAnswer::Same : RangeAnswer::Shifted;
    case 200:
      return sameValidator && (!answer.lengthKnown || answer.length == total) ? RangeAnswer::Whole
                                                                               : RangeAnswer::Changed;
    case 416:  // the file is shorter than the bytes asked for now
      return RangeAnswer::Changed;
    default:
      return RangeAnswer::Refused;
  }
}

}  // namespace korvan
