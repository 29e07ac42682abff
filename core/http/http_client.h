// The HTTP component's door: the one header other folders include.
//
// GET one URL into a file (or into memory), with a progress report after
// every block written, ask it for its headers only, or hand a range of it
// to a receiver as the bytes arrive. WinHTTP on Windows,
// libcurl elsewhere; both backends give the same results and the same
// message texts. Inside core/http: http_client.cpp (this class),
// http_common.h (the backend contract and the shared decisions),
// http_download.h (the resumed download), http_client_curl.cpp and
// http_client_winhttp.cpp (the backends); http_test_trust.h is the tests'
// own seam.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/os/failure.h"

namespace korvan {

// One progress report of a download.
struct DownloadProgressChunk {
  uint64_t downloaded = 0;  // bytes written to the target so far
  uint64_t total = 0;       // the announced Content-Length; 0 when none
};

using DownloadProgressCallback = std::function<void(const DownloadProgressChunk&)>;
// One line for the user's log (a resumed download says so).
using DownloadLogCallback = std::function<void(const Message& line)>;

// A server that stops answering must not hang an installation forever.
struct HttpTimeouts {
  std::chrono::milliseconds connect{30'000};  // name resolution and connection
  std::chrono::milliseconds stall{60'000};    // no byte moved for this long
  // A trickle is a stall too: fewer than this many body bytes in a window.
  uint64_t lowSpeedBytes = 1024;
  std::chrono::milliseconds lowSpeedWindow{60'000};
  // A broken download waits this long before its first resume, twice as
  // long before each next one.
  std::chrono::milliseconds resumeBackoff{1'000};
};

// What a server says about a URL in the head of its answer: to a GET for the
// first byte only (Range: bytes=0-0) in a probe, which publishing checks
// use, or to a ranged GET before its body.
struct HttpProbeResult {
  long status = 0;              // of the final answer, after redirects
  uint64_t length = 0;          // the whole file: a 206's Content-Range total, a 200's Content-Length
  bool lengthKnown = false;
  bool rangeAnswered = false;   // a 206 for the byte asked: downloads can resume
  bool acceptRanges = false;    // "Accept-Ranges: bytes" announced
  std::wstring etag;            // validators; empty when not sent
  std::wstring lastModified;
  uint64_t first = 0;           // a 206's first and last byte (Content-Range)
  uint64_t last = 0;
  bool rangeKnown = false;      // a 206 whose Content-Range names its bytes (not multipart)
  bool chunked = false;         // the body was transfer-coded
  std::wstring contentEncoding;  // a content coding the server applied; empty for none
};

// Whether installs may stream a URL, judged on the answer to a range request:
// only a 206 with the file's total and a validator that If-Range can carry
// lets a broken stream continue without mixing two versions of the file.
enum class StreamVerdict {
  Streams,
  NoRange,        // not a 206
  NoLength,       // no total in Content-Range
  NoValidator,    // neither ETag nor Last-Modified
  WeakValidator,  // only a weak ETag, no Last-Modified
  Chunked,        // the body was transfer-coded
  Encoded,        // the body is not the file's bytes but a compressed form of them
};
StreamVerdict streamVerdict(const HttpProbeResult& answer);
// A content coding other than identity: the bytes are not the file's.
bool isEncoded(const HttpProbeResult& answer);

// The answer to a later range of one version of a file (its `total` and
// `validator`), asked from byte `first`.
enum class RangeAnswer {
  Same,       // a 206 of that version, starting at `first`
  Changed,    // another version answered (another validator or total, a 416)
  // The server answers this version, but not by ranges one can build on:
  Whole,      //   a 200 with the same validator (the range ignored)
  Multipart,  //   a 206 without a plain Content-Range
  Shifted,    //   a 206 of that version naming other bytes than asked
  Refused,    // another status (404, 5xx): no answer to judge
};
RangeAnswer judgeRangeAnswer(const HttpProbeResult& answer, uint64_t total,
                             const std::wstring& validator, uint64_t first);
// The server cannot serve one version by ranges.
inline bool unservable(RangeAnswer a) {
  return a == RangeAnswer::Whole || a == RangeAnswer::Multipart || a == RangeAnswer::Shifted;
}
// The validator If-Range carries: a strong ETag, else Last-Modified; empty
// when there is none.
std::wstring strongValidator(const HttpProbeResult& answer);

// Where a ranged GET's body goes.
class RangeReceiver {
 public:
  virtual ~RangeReceiver() = default;
  // The answer's head (any status, after redirects). False: stop here and
  // read no body; set *errorOut when that is a failure, leave it empty when
  // the head was all that was wanted.
  virtual bool head(const HttpProbeResult& answer, Failure* errorOut) = 0;
  // Body bytes in order, runs of any length; false stops and fails
  // (errorOut set).
  virtual bool bytes(const unsigned char* data, size_t count, Failure* errorOut) = 0;
};

// How a ranged GET ended.
enum class RangeEnd {
  Done,      // head() accepted it and the body ended cleanly, every announced byte in
  Declined,  // head() returned false (errorOut as it left it)
  Broke,     // the body broke off after head() accepted it (reset, stall, trickle, short): resumable
  NoAnswer,  // no answer at all (connect, TLS, send, headers): errorOut says why
  Failed,    // bytes() refused (errorOut set)
};

// Lets whoever runs a transfer hold it (a pause): a held transfer lets go of
// its connection at its next chance (at once while bytes flow, within about
// a second otherwise), keeping every byte it has, and goes on from the next
// byte once the gate opens. A break while held is no failure and counts
// against no resume budget. Checked on the transfer's thread; held and
// opened from any.
class TransferGate {
 public:
  virtual ~TransferGate() = default;
  // The transfer is to let go of its connection now.
  virtual bool held() const = 0;
  // Waits while held: true to go on, false when the transfer is to stop for
  // good (the one holding it gave up).
  virtual bool wait() = 0;
  // How many times it was held so far: a break that saw this change was
  // the hold's, though the gate may be open again by the time it is seen.
  virtual uint32_t holds() const = 0;
};
// `gate` (may be null) is held.
inline bool isHeld(const TransferGate* gate) { return gate && gate->held(); }

class HttpClient {
 public:
  // Opens the session; a failure surfaces later as every request failing
  // with "sessão HTTP não inicializada".
  explicit HttpClient(HttpTimeouts timeouts = {});
  ~HttpClient();
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // Every request asks for "Accept-Encoding: identity"; a 200 or 206 in a
  // content coding all the same fails with kHttpEncoded (messages.h), since
  // its bytes are not the file's (a probe and a ranged GET report the
  // coding instead).
  //
  // True only after a 200 whose whole body is in `targetPath`. The target is
  // created (replacing any file there) only once a 200 has arrived, and
  // deleted again on any later failure. Reports follow each block of at most
  // 64 KiB written; none for an empty body. Non-empty `extraHeaders` (header
  // lines, CR LF between them) go to the first server only, and its redirect
  // is then followed by hand, once.
  //
  // A body that breaks off after its first bytes is resumed from where it
  // stopped (Range with If-Range) when the answer had a length and a strong
  // ETag or a Last-Modified: at most 5 times, waiting resumeBackoff, then
  // twice as long each time; a resume that brings nothing counts twice.
  // Reports continue from the bytes kept, and each resume posts one line
  // through `onLog`. A server that sends the whole file again restarts it
  // from zero, once; so does a range of another version of the file
  // (another validator or length), whose bytes are never spliced onto the
  // kept ones: the whole file is asked for again. Any other answer fails
  // with the break's own text.
  bool downloadToFile(const std::wstring& url, const std::wstring& targetPath,
                      const DownloadProgressCallback& onProgress, Failure* errorOut,
                      const std::wstring& extraHeaders = {}, const DownloadLogCallback& onLog = {});

  // The same request, the body into `body` (left untouched when the request
  // itself fails; holds what arrived when the body fails half-way).
  bool getToString(const std::wstring& url, std::string& body, Failure* errorOut,
                   const std::wstring& extraHeaders = {});

  // True for a 200 or a 206; other answers fail as a download does ("HTTP "
  // status " em " URL). Redirects are followed as for a download, the same
  // time-outs apply, and no body is read.
  bool probe(const std::wstring& url, HttpProbeResult* out, Failure* errorOut);

  // GET `url` for bytes [first, last] (`last` kRangeToEnd: to the end), or
  // with `suffix` the last `first` bytes ("bytes=-N"), sending "If-Range:
  // <ifRange>" when ifRange is not empty. Redirects are followed as for a
  // download; the same time-outs and texts apply, failure causes noted as
  // for any request. Bytes reach the receiver as they arrive.
  static constexpr uint64_t kRangeToEnd = ~uint64_t{0};
  RangeEnd getRange(const std::wstring& url, uint64_t first, uint64_t last,
                    const std::wstring& ifRange, RangeReceiver& receiver, Failure* errorOut,
                    bool suffix = false);

  // Every later request of this client checks `gate` (null: none), which
  // must outlive them. A download waits at it while held and resumes as
  // after a break; a ranged GET ends Broke and leaves the waiting to its
  // caller.
  void setGate(TransferGate* gate);

  // The backend's session (declared in http_common.h); null when it could
  // not be opened.
  struct Session;

 private:
  std::unique_ptr<Session> session_;
};

}  // namespace korvan
