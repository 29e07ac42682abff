// What both HTTP backends share: the message texts, every decision that does
// not depend on the stack, and the body sink. Internal to http_client_*.cpp.
//
// The backend contract. A backend (WinHTTP, libcurl) carries out one GET
// (`Request`) and only moves bytes; what they mean is decided here.
//  - Before the answer: the backend checks the URL (isWebScheme, urlFits),
//    sends the request, and fails with its own texts (kNoSession,
//    kInvalidUrl, kConnectFailed, kRequestFailed, kHeadersFailed,
//    kSendFailed). A redirect is settled by redirectStep(): refused, left to
//    the stack, or followed by hand (then the backend sends the request again
//    to the new URL, with no extra headers).
//  - It calls sink.open(head) once, with the headers of the answer it acts
//    on (no interim answer, no redirect the stack follows). False: stop
//    without reading the body and fail; the sink has written the text.
//  - It calls sink.write() for each run of body bytes, in order, any size;
//    false: stop and fail.
//  - When the stream ends cleanly it returns sink.finish(); when the stack
//    breaks off while the body flows (reset, read error, stall, trickle) it
//    returns sink.breakOff() with the kind of break.
//  - It provides fetchWithRedirects() and resumeBackoff() below, on which
//    HttpClient's downloadToFile and getToString are built here;
//    downloadToFile goes through http::download(), which asks for the rest
//    of a broken body with another Request.
// It may assume that the sink never blocks on the network, that the sink's
// texts are final, and that a failed open or write needs no further call.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/os/error_text.h"
#include "core/os/file.h"
#include "core/http/http_client.h"

namespace korvan::http {

inline constexpr wchar_t kUserAgent[] = L"KorvanLauncher/1.0";
inline constexpr int kRedirectBudget = 5;
inline constexpr uint32_t kBlockSize = 65536;
inline constexpr wchar_t kProbeRange[] = L"Range: bytes=0-0";

// Texts written to *errorOut; those ending in a space take their subject.
inline constexpr wchar_t kNoSession[] = L"sessão HTTP não inicializada";
inline constexpr wchar_t kInvalidUrl[] = L"URL inválida: ";
inline constexpr wchar_t kConnectFailed[] = L"falha ao conectar em ";
inline constexpr wchar_t kRequestFailed[] = L"falha ao criar requisição";
inline constexpr wchar_t kHeadersFailed[] = L"falha ao adicionar cabeçalhos";
inline constexpr wchar_t kSendFailed[] = L"falha na requisição HTTP";
inline constexpr wchar_t kTooManyRedirects[] = L"muitos redirects em ";
inline constexpr wchar_t kRedirectWithoutLocation[] = L"redirect sem Location em ";
inline constexpr wchar_t kResponseReadFailed[] = L"erro lendo resposta HTTP";
inline constexpr wchar_t kDownloadReadFailed[] = L"erro lendo dados do download";
inline constexpr wchar_t kBodyReadFailed[] = L"erro lendo dados";
inline constexpr wchar_t kWriteFailed[] = L"erro gravando ";

// Room for host, path and extra information (query and fragment), each
// with its terminating NUL: what WinHttpCrackUrl accepts.
inline constexpr size_t kHostRoom = 256;
inline constexpr size_t kPathRoom = 2048;
inline constexpr size_t kExtraRoom = 2048;
// Lengths in UTF-16 units, without a NUL.
inline bool urlFits(size_t host, size_t path, size_t extra) {
  return host < kHostRoom && path < kPathRoom && extra < kExtraRoom;
}

// "HTTP " + status + " em " + url.
std::wstring statusMessage(long status, const std::wstring& url);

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
                          bool byHand, int redirectsLeft, std::wstring* errorOut);

// A Content-Length value: digits only (surrounding blanks allowed), up to
// 2^64 - 1; anything else counts as absent (0).
uint64_t parseContentLength(std::wstring_view text);

// The first byte and the complete length of a Content-Range value
// ("bytes 100-199/1234"); false for any other form.
bool parseContentRange(std::wstring_view text, uint64_t* first, uint64_t* total);

// The complete length in a Content-Range value ("bytes 0-0/1234"); false
// when it is absent, "*" or not a number.
bool parseContentRangeTotal(std::wstring_view text, uint64_t* total);
// "Accept-Ranges" naming bytes.
bool acceptsByteRanges(std::wstring_view text);

// A probe's findings from the headers of the final answer (each view empty
// when the header is absent).
HttpProbeResult probeResult(long status, std::wstring_view contentLength,
                            std::wstring_view contentRange, std::wstring_view acceptRanges,
                            std::wstring_view etag, std::wstring_view lastModified);
// The answers a probe accepts: the whole file, or the byte asked for.
inline bool isProbeAnswer(long status) { return status == 200 || status == 206; }
// The body length a response announces: its Content-Length, unless the body
// is transfer-coded (chunked), when the length must be ignored; 0 for none.
uint64_t announcedLength(std::wstring_view contentLength, std::wstring_view transferEncoding);

// The low-speed rule: a transfer fails when a whole window passes with fewer
// than `minBytes` arriving (a server trickling a byte now and then never
// trips a plain stall timer).
class LowSpeedWatch {
 public:
  using Clock = std::chrono::steady_clock;
  LowSpeedWatch(uint64_t minBytes, std::chrono::milliseconds window)
      : minBytes_(minBytes), window_(window) {}
  // `received`: the byte count so far. False once the rule is broken.
  bool check(uint64_t received, Clock::time_point now = Clock::now());

 private:
  uint64_t minBytes_;
  std::chrono::milliseconds window_;
  Clock::time_point start_ = Clock::now();
  uint64_t startBytes_ = 0;
};

// The scheme of an absolute URL ("scheme:" per RFC 3986), lower-cased;
// empty for a relative reference. Only http and https are ever fetched.
std::wstring urlScheme(std::wstring_view url);
bool isWebScheme(std::wstring_view scheme);
// An absolute URL of a scheme we never fetch (a relative one has none).
bool isOtherScheme(std::wstring_view url);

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
  std::wstring contentLength, transferEncoding, contentRange, etag, lastModified;
  // The announced body length; 0 when none or when transfer-coded.
  uint64_t length() const { return announcedLength(contentLength, transferEncoding); }
};

// How the stack reported a body that stopped early.
enum class BodyBreak {
  Stack,  // an error while waiting for data (reset, stall, trickle)
  Read,   // a read that failed or brought nothing
  Short,  // the stream ended before the announced length
};

// Where the body of an answer goes.
class BodySink {
 public:
  virtual ~BodySink() = default;
  // The answer's headers are in; false refuses it (errorOut set).
  virtual bool open(const ResponseHead& head, std::wstring* errorOut) = 0;
  virtual bool write(const void* data, size_t count, std::wstring* errorOut) = 0;
  // The stream has ended cleanly: a body cut short of its announced length
  // is no success all the same.
  virtual bool finish(std::wstring* errorOut) = 0;
  // Always false, with the text for the break.
  virtual bool breakOff(BodyBreak kind, std::wstring* errorOut) = 0;
};

// A body into memory. Only a 200 is taken; what arrived stays in `body`.
class StringSink : public BodySink {
 public:
  explicit StringSink(std::string& body) : body_(body) {}
  bool open(const ResponseHead& head, std::wstring* errorOut) override;
  bool write(const void* data, size_t count, std::wstring* errorOut) override;
  bool finish(std::wstring* errorOut) override;
  bool breakOff(BodyBreak kind, std::wstring* errorOut) override;

 private:
  std::string& body_;
  uint64_t total_ = 0;
};

// The file one download writes: created once a 200 has arrived, written in
// blocks of kBlockSize with a report after each block (the last one
// shorter), and deleted on every way out unless finish() accepted the
// whole body. After a break it can take the rest of the same file (a 206
// that continues it) or, once, the whole file again (a 200).
class FileSink : public BodySink {
 public:
  FileSink(const std::wstring& path, const DownloadProgressCallback& onProgress)
      : path_(path), onProgress_(onProgress) {}
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  bool open(const ResponseHead& head, std::wstring* errorOut) override;
  bool write(const void* data, size_t count, std::wstring* errorOut) override;
  bool finish(std::wstring* errorOut) override;
  bool breakOff(BodyBreak kind, std::wstring* errorOut) override;

  // Whether the last attempt ended in a break of the body, and whether the
  // bytes kept may be continued: a length, a validator, at least one byte.
  bool broke() const { return broke_; }
  bool opened() const { return opened_; }
  bool canResume() const { return !fatal_ && total_ != 0 && !validator_.empty() && downloaded_ > 0; }
  uint64_t downloaded() const { return downloaded_; }
  // Bytes taken over all attempts: tells whether a resume brought any.
  uint64_t received() const { return received_; }
  // The next attempt continues the file; an answer that does not fit it
  // fails with `breakText`.
  Request resumeRequest(const std::wstring& breakText);

 private:
  bool flush(std::wstring* errorOut);
  bool openFirst(const ResponseHead& head, std::wstring* errorOut);
  bool openResumed(const ResponseHead& head, std::wstring* errorOut);
  bool refuse(std::wstring* errorOut);

  std::wstring path_;
  const DownloadProgressCallback& onProgress_;
  File file_;
  std::vector<char> block_;
  size_t filled_ = 0;
  uint64_t total_ = 0;
  uint64_t downloaded_ = 0;
  bool created_ = false;
  bool finished_ = false;
  // For resuming.
  uint64_t received_ = 0;
  std::wstring validator_;  // a strong ETag, else Last-Modified
  std::wstring finalUrl_;
  std::wstring breakText_;
  bool resuming_ = false;
  bool restarted_ = false;
  bool broke_ = false;
  bool opened_ = false;
  bool fatal_ = false;
};

// At most this many resumes per download (one that brings nothing counts
// twice).
inline constexpr int kResumeBudget = 5;
// "  Conexão interrompida; retomando a partir de D MB..."
std::wstring resumeLine(uint64_t bytesKept);

// Carries out one GET (see the contract above).
using Fetch = std::function<bool(const Request& request, BodySink& sink, std::wstring* errorOut)>;
// A download through `fetch`, resumed after breaks as HttpClient promises.
bool download(const Fetch& fetch, const Request& first, FileSink& sink,
              std::chrono::milliseconds backoff, const DownloadLogCallback& onLog,
              std::wstring* errorOut);

// Each backend's: one GET on `session` (null when the session could not be
// made), redirects followed within kRedirectBudget; and the wait before the
// first resume of a broken download.
bool fetchWithRedirects(const HttpClient::Session* session, const Request& request,
                        BodySink& sink, std::wstring* errorOut);
std::chrono::milliseconds resumeBackoff(const HttpClient::Session* session);

}  // namespace korvan::http
