// What both HTTP backends share: the message texts, every decision that does
// not depend on the stack, and the seam between HttpClient and a backend.
// Internal to core/http; other folders include only http_client.h.
//
// The backend contract. A backend (WinHTTP, libcurl) opens one Session per
// HttpClient (openSession) and has one way to send a request: Session::fetch
// carries out one GET (`Request`) and only moves bytes; what they mean is
// decided by the sink and by the functions here.
//  - Before the answer: the backend checks the URL (isWebScheme, urlFits),
//    sends the request, and fails with its own texts (msg::kHttpInvalidUrl,
//    kHttpConnect, kHttpRequest, kHttpHeaders, kHttpSend; a redirect loop
//    the stack gives up on: kHttpRedirects with the URL of the
//    request). A redirect is settled by redirectStep(): refused, left to the stack, or
//    followed by hand within kRedirectBudget (then the backend sends the
//    request again to the new URL, with no extra headers). Extra headers
//    stay on the requests the stack sends for its own redirects.
//  - Every request carries kIdentityHeader besides its own headers.
//  - It calls sink.open(head) once, with the headers of the answer it acts
//    on (no interim answer, no redirect the stack follows). False: stop
//    without reading the body and return false; the sink has written any
//    text (a sink that wants only the head stops the transfer this way).
//  - It calls sink.write() for each run of body bytes, in order, any size;
//    false: stop and fail.
//  - When the stream ends cleanly it returns sink.finish(); when the stack
//    breaks off while the body flows (reset, read error, stall, trickle) it
//    returns sink.breakOff() with the kind of break.
//  - Time-outs: the session's HttpTimeouts, through timeoutMillis() and
//    LowSpeedWatch.
//  - A held session gate (isHeld) stops the transfer at the backend's next
//    chance, at most about a second away, as a break (sink.breakOff) once
//    the body flows, or as a failed send before it.
//  - Every failure of the stack itself carries its cause in the failure it
//    leaves (stackFailureCause; a trip of our own watch as TimedOut).
// It may assume that the sink never blocks on the network, that the sink's
// texts are final, and that a failed open or write needs no further call.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/http/http_client.h"
#include "core/http/http_messages.h"
#include "core/os/error_text.h"
#include "core/os/failure.h"
#include "core/os/messages.h"

namespace korvan::http {

inline constexpr wchar_t kUserAgent[] = L"KorvanLauncher/1.0";
inline constexpr int kRedirectBudget = 5;
inline constexpr uint32_t kBlockSize = 65536;
// Request header lines, CR LF between them.
inline constexpr wchar_t kRangeHeader[] = L"Range: bytes=";
inline constexpr wchar_t kIfRangeHeader[] = L"If-Range: ";
// Sent with every request: an archive must arrive as its own bytes, never
// compressed again by a server or a proxy on the way.
inline constexpr wchar_t kIdentityHeader[] = L"Accept-Encoding: identity";

// Failures written to *errorOut are defined in http_messages.h.

// Room for host, path and extra information (query and fragment), each
// with its terminating NUL: what WinHttpCrackUrl accepts.
inline constexpr size_t kHostRoom = 256;
inline constexpr size_t kPathRoom = 2048;
inline constexpr size_t kExtraRoom = 2048;
// Lengths in UTF-16 units, without a NUL.
inline bool urlFits(size_t host, size_t path, size_t extra) {
  return host < kHostRoom && path < kPathRoom && extra < kExtraRoom;
}

// The URL a request is made for: without its fragment (a sealed archive's
// "#sha256=..."), which is the client's alone and never goes to a server.
// Cut before the URL is cracked: WinHTTP under Wine keeps a fragment in the
// path and sends it escaped, as another file's name.
inline std::wstring withoutFragment(std::wstring_view url) {
  return std::wstring(url.substr(0, url.find(L'#')));
}

// A header value without the blanks (spaces, tabs) around it.
template <class Char>
std::basic_string_view<Char> trimBlanks(std::basic_string_view<Char> text) {
  const auto blank = [](Char c) { return c == Char(' ') || c == Char('\t'); };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}
inline std::wstring_view trimBlanks(std::wstring_view text) { return trimBlanks<wchar_t>(text); }

// "HTTP " + status + " em " + url, its cause the status (source "HTTP").
Failure statusMessage(long status, const std::wstring& url);

// The backend's own error code (a CURLcode, a WinHTTP error) as a failure
// cause; each backend defines it for its codes.
FailureCause stackFailureCause(long code);

// The statuses a manual redirect follows.
bool isRedirectStatus(long status);

// What to do with an answer of `status` to a request for `url`.
enum class RedirectStep {
  None,    // no redirect to act on: the answer is the final one
  Follow,  // by hand, to `location`
  Fail,    // errorOut says why
};
// `byHand`: redirects are ours to follow (`redirectsLeft` more); else the
// stack follows them, and only a redirect to another scheme is refused.
RedirectStep redirectStep(long status, std::wstring_view location, const std::wstring& url,
                          bool byHand, int redirectsLeft, Failure* errorOut);

// A Content-Length value: digits only (surrounding blanks allowed), up to
// 2^64 - 1; anything else counts as absent (0).
uint64_t parseContentLength(std::wstring_view text);

// The first byte and the complete length of a Content-Range value
// ("bytes 100-199/1234"), and its last byte when `last` is given; false for
// any other form.
bool parseContentRange(std::wstring_view text, uint64_t* first, uint64_t* total,
                       uint64_t* last = nullptr);

// The complete length in a Content-Range value ("bytes 0-0/1234"); false
// when it is absent, "*" or not a number.
bool parseContentRangeTotal(std::wstring_view text, uint64_t* total);
// "Accept-Ranges" naming bytes.
bool acceptsByteRanges(std::wstring_view text);

// The body length a response announces: its Content-Length, unless the body
// is transfer-coded (chunked), when the length must be ignored; 0 for none.
uint64_t announcedLength(std::wstring_view contentLength, std::wstring_view transferEncoding);

// The scheme of an absolute URL ("scheme:" per RFC 3986), lower-cased;
// empty for a relative reference. Only http and https are ever fetched.
std::wstring urlScheme(std::wstring_view url);
bool isWebScheme(std::wstring_view scheme);
// An absolute URL of a scheme we never fetch (a relative one has none).
bool isOtherScheme(std::wstring_view url);

// A time-out as the stacks take it: whole milliseconds, at least 1 (0 would
// mean none), at most INT_MAX.
int timeoutMillis(std::chrono::milliseconds timeout);

// The low-speed rule: a transfer fails when a whole window passes with fewer
// than `minBytes` arriving (a server trickling a byte now and then never
// trips a plain stall timer).
class LowSpeedWatch {
 public:
  using Clock = std::chrono::steady_clock;
  LowSpeedWatch(uint64_t minBytes, std::chrono::milliseconds window)
      : minBytes_(minBytes), window_(window) {}
  explicit LowSpeedWatch(const HttpTimeouts& timeouts)
      : LowSpeedWatch(timeouts.lowSpeedBytes, timeouts.lowSpeedWindow) {}
  // `received`: the byte count so far. False once the rule is broken.
  bool check(uint64_t received, Clock::time_point now = Clock::now());

 private:
  uint64_t minBytes_;
  std::chrono::milliseconds window_;
  Clock::time_point start_ = Clock::now();
  uint64_t startBytes_ = 0;
};

// One GET as a backend carries it out.
struct Request {
  std::wstring url;
  std::wstring headers;  // extra header lines, CR LF between them
  bool byHand = false;   // redirects followed by hand (see redirectStep)
};

// The headers of the answer a backend acts on, as text (empty when absent).
struct ResponseHead {
  long status = 0;
  std::wstring url;       // as requested: the URL messages name
  std::wstring finalUrl;  // the URL that answered, after the stack's redirects
  std::wstring contentLength, transferEncoding, contentRange, acceptRanges, etag, lastModified,
      contentEncoding;
  // The announced body length; 0 when none or when transfer-coded.
  uint64_t length() const { return announcedLength(contentLength, transferEncoding); }
};

// How the stack reported a body that stopped early.
enum class BodyBreak {
  Stack,  // an error while waiting for data (reset, stall, trickle)
  Read,   // a read that failed or brought nothing
  Short,  // the stream ended before the announced length
};

// The text for a break: a stack error, or the sink's own `readFailed` when
// the body visibly fell short of its announced `total`.
const MessageDef& breakMessage(BodyBreak kind, uint64_t total, const MessageDef& readFailed);

// Where the body of an answer goes.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // The answer's headers are in; false stops the transfer here (errorOut
  // set, unless the head was all the sink wanted).
  virtual bool open(const ResponseHead& head, Failure* errorOut) = 0;
  virtual bool write(const void* data, size_t count, Failure* errorOut) = 0;
  // The stream has ended cleanly: a body cut short of its announced length
  // is no success all the same.
  virtual bool finish(Failure* errorOut) = 0;
  // Always false, with the text for the break.
  virtual bool breakOff(BodyBreak kind, Failure* errorOut) = 0;
};

// The sink's failure for a break, its cause the stack's unless the sink met
// one of its own (a write that failed while it kept what had arrived).
inline bool breakOffWith(BodySink& sink, BodyBreak kind, const FailureCause& cause,
                         Failure* errorOut) {
  Failure failure;
  sink.breakOff(kind, &failure);
  if (failure.cause.source.empty()) failure.cause = cause;
  setError(errorOut, std::move(failure));
  return false;
}

// What a probe learns from the head of its answer.
HttpProbeResult probeResult(const ResponseHead& head);
// A 200 or 206 whose body is in a content coding (gzip, br, ...) is not
// the file: false with the text saying so. Other answers pass.
bool refuseEncoded(const ResponseHead& head, Failure* errorOut);
// An ETag If-Range may carry: present and not weak ("W/").
bool isStrongEtag(std::wstring_view etag);
// The CA file the tests asked every transfer to trust (trustCaForTests);
// empty when none.
std::wstring testTrustedCa();
// The answers a probe accepts: the whole file, or the byte asked for.
inline bool isProbeAnswer(long status) { return status == 200 || status == 206; }

}  // namespace korvan::http

namespace korvan {

// The backend's side of one HttpClient.
struct HttpClient::Session {
  explicit Session(const HttpTimeouts& t) : timeouts(t) {}
  virtual ~Session() = default;
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // One GET (see the contract above).
  virtual bool fetch(const http::Request& request, http::BodySink& sink,
                     Failure* errorOut) const = 0;

  const HttpTimeouts timeouts;
  // Checked while a request runs: held, it breaks off (http_client.h).
  TransferGate* gate = nullptr;
};

namespace http {
// Each backend's: its session, or null when the stack cannot be started.
std::unique_ptr<HttpClient::Session> openSession(const HttpTimeouts& timeouts);
}  // namespace http

}  // namespace korvan
