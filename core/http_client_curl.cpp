// The libcurl backend, for the native build. One easy handle per request;
// the headers of the answer we act on are the point where WinHTTP's send and
// receive would return: a 200 opens the receiver (the target file is created
// only then), anything else stops the transfer before its body.
#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string_view>
#include <vector>

#include "core/http_client.h"
#include "core/http_common.h"
#include "core/text.h"

namespace korvan {

using namespace http;

struct HttpClient::Session {
  HttpTimeouts timeouts;
};

namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;
struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = std::unique_ptr<CURLU, UrlDeleter>;

// Room for host, path and extra information, each with its terminating NUL,
// as the Windows backend has it.
constexpr size_t kHostRoom = 256;
constexpr size_t kPathRoom = 2048;
constexpr size_t kExtraRoom = 2048;

std::string urlPart(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, 0) != CURLUE_OK || !text) return {};
  std::string value(text);
  curl_free(text);
  return value;
}

// The checks WinHttpCrackUrl makes: an absolute http or https URL whose
// parts fit their room. `wire` gets the URL as sent: like WinHTTP, spaces
// in it are escaped rather than refused.
bool isValidUrl(const std::wstring& url, std::string* wire) {
  if (!isWebScheme(urlScheme(url))) return false;
  Url parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, wideToUtf8(url).c_str(),
                              CURLU_ALLOW_SPACE | CURLU_URLENCODE) != CURLUE_OK) {
    return false;
  }
  *wire = urlPart(parsed.get(), CURLUPART_URL);
  const std::string query = urlPart(parsed.get(), CURLUPART_QUERY);
  const std::string fragment = urlPart(parsed.get(), CURLUPART_FRAGMENT);
  const size_t extra = (query.empty() ? 0 : query.size() + 1) + (fragment.empty() ? 0 : fragment.size() + 1);
  return utf8ToWide(urlPart(parsed.get(), CURLUPART_HOST)).size() < kHostRoom &&
         utf8ToWide(urlPart(parsed.get(), CURLUPART_PATH)).size() < kPathRoom && extra < kExtraRoom;
}

// Extra header lines as WinHTTP takes them ("Name: value", CR LF between);
// a line that is no header is refused, as WinHTTP refuses it.
bool buildHeaderList(const std::wstring& extraHeaders, HeaderList* out) {
  const std::string text = wideToUtf8(extraHeaders);
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty()) continue;
    const size_t colon = line.find(':');
    if (colon == 0 || colon == std::string::npos ||
        line.find_first_of(" \t") < colon) {
      return false;
    }
    curl_slist* grown = curl_slist_append(out->get(), line.c_str());
    if (!grown) return false;
    out->release();
    out->reset(grown);
  }
  return true;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(text[i]) != lower(prefix[i])) return false;
  }
  return true;
}

std::string_view headerValue(std::string_view line, size_t nameLength) {
  line.remove_prefix(nameLength);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n' || line.back() == ' ')) {
    line.remove_suffix(1);
  }
  return line;
}

// Where the body of a 200 goes.
class Receiver {
 public:
  virtual ~Receiver() = default;
  // The headers of a 200 are in; `total` is its Content-Length or 0.
  virtual bool open(uint64_t total, std::wstring* errorOut) = 0;
  virtual bool take(const char* data, size_t count, std::wstring* errorOut) = 0;
  // The stream has ended without an error.
  virtual bool end(std::wstring* errorOut) = 0;
  // The text for a body that breaks off.
  virtual const wchar_t* readFailedText() const = 0;
};

// One request on its own easy handle, and what its headers told.
struct Exchange {
  CURL* easy = nullptr;
  bool manualRedirect = false;
  Receiver* receiver = nullptr;
  std::wstring* errorOut = nullptr;

  // Of the response whose headers are arriving (reset by each status line).
  std::string location;
  std::string contentLength;
  std::string transferEncoding;

  bool answered = false;  // the headers of the answer we act on are in
  long status = 0;
  bool receiverFailed = false;    // its text is in *errorOut already
  std::wstring refusedLocation;   // an automatic redirect to another scheme

  // Stall watch: when a byte last moved either way.
  std::chrono::milliseconds stall{0};
  std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
  curl_off_t lastDown = 0;
  curl_off_t lastUp = 0;
  LowSpeedWatch lowSpeed{0, std::chrono::milliseconds(0)};
};

std::wstring queryLocationHeader(const Exchange& ex) { return utf8ToWide(ex.location); }

uint64_t queryContentLength(const Exchange& ex) {
  return announcedLength(utf8ToWide(ex.contentLength), utf8ToWide(ex.transferEncoding));
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const size_t length = size * count;
  const std::string_view line(data, length);
  // Trailers after the final answer's body change nothing.
  if (ex.answered) return length;
  if (startsWithNoCase(line, "HTTP/")) {
    ex.location.clear();
    ex.contentLength.clear();
    ex.transferEncoding.clear();
    return length;
  }
  if (startsWithNoCase(line, "location:")) {
    ex.location = headerValue(line, 9);
    return length;
  }
  if (startsWithNoCase(line, "content-length:")) {
    ex.contentLength = headerValue(line, 15);
    return length;
  }
  if (startsWithNoCase(line, "transfer-encoding:")) {
    ex.transferEncoding = headerValue(line, 18);
    return length;
  }
  if (line != "\r\n" && line != "\n") return length;

  // End of one response's headers.
  long status = 0;
  curl_easy_getinfo(ex.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return length;  // interim answer, the real one follows
  if (!ex.manualRedirect && isRedirectStatus(status) && !ex.location.empty()) {
    // libcurl follows this one itself, but only to http and https.
    const std::wstring target = queryLocationHeader(ex);
    if (isOtherScheme(target)) {
      ex.refusedLocation = target;
      return 0;
    }
    return length;
  }
  ex.answered = true;
  ex.status = status;
  if (status != 200) return 0;  // its body is never read
  if (!ex.receiver->open(queryContentLength(ex), ex.errorOut)) {
    ex.receiverFailed = true;
    return 0;
  }
  return length;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const size_t length = size * count;
  if (!ex.answered || ex.status != 200) return 0;
  if (!ex.receiver->take(data, length, ex.errorOut)) {
    ex.receiverFailed = true;
    return 0;
  }
  return length;
}

// libcurl's own low-speed check averages over seconds, so a burst before a
// stall keeps it quiet for several more; this counts from the last byte.
int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto& ex = *static_cast<Exchange*>(user);
  const auto now = std::chrono::steady_clock::now();
  if (!ex.lowSpeed.check(static_cast<uint64_t>(down), now)) return 1;
  if (down != ex.lastDown || up != ex.lastUp) {
    ex.lastDown = down;
    ex.lastUp = up;
    ex.lastMove = now;
    return 0;
  }
  return now - ex.lastMove > ex.stall ? 1 : 0;
}

bool sendGetRequest(const HttpClient::Session* session, const std::wstring& url, Receiver& receiver,
                    std::wstring* errorOut, const std::wstring& extraHeaders, int redirectsLeft) {
  if (!session) {
    setError(errorOut, kNoSession);
    return false;
  }
  std::string target;
  if (!isValidUrl(url, &target)) {
    setError(errorOut, kInvalidUrl, url);
    return false;
  }
  Easy easy(curl_easy_init());
  if (!easy) {
    setError(errorOut, kRequestFailed);
    return false;
  }
  Exchange ex;
  ex.easy = easy.get();
  ex.manualRedirect = !extraHeaders.empty();
  ex.receiver = &receiver;
  ex.errorOut = errorOut;

  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, target.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, wideToUtf8(kUserAgent).c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);  // runs on the job thread
  // Proxies come from the environment (libcurl's default); the answer to a
  // proxy's CONNECT must never pass for the server's.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, ex.manualRedirect ? 0L : 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);  // WinHTTP's own limit
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, session->timeouts.connect.count())));
  ex.stall = session->timeouts.stall;
  ex.lowSpeed = LowSpeedWatch(session->timeouts.lowSpeedBytes, session->timeouts.lowSpeedWindow);
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &ex);
  // Receive as much per system call as a block holds (libcurl still hands
  // it over 16 KiB at a time).
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, static_cast<long>(kBlockSize));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &ex);

  HeaderList headers;
  if (ex.manualRedirect) {
    if (!buildHeaderList(extraHeaders, &headers)) {
      setError(errorOut, kHeadersFailed);
      return false;
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
  }

  const CURLcode rc = curl_easy_perform(e);
  if (ex.receiverFailed) return false;
  if (!ex.refusedLocation.empty()) {
    setError(errorOut, kInvalidUrl, ex.refusedLocation);
    return false;
  }
  if (!ex.answered) {
    setError(errorOut, kSendFailed);
    return false;
  }
  if (ex.manualRedirect && isRedirectStatus(ex.status)) {
    if (redirectsLeft <= 0) {
      setError(errorOut, kTooManyRedirects, url);
      return false;
    }
    const std::wstring location = queryLocationHeader(ex);
    if (location.empty()) {
      setError(errorOut, kRedirectWithoutLocation, url);
      return false;
    }
    headers.reset();
    easy.reset();
    return sendGetRequest(session, location, receiver, errorOut, {}, redirectsLeft - 1);
  }
  if (ex.status != 200) {
    setError(errorOut, statusMessage(ex.status, url));
    return false;
  }
  if (rc != CURLE_OK) {
    // A body that ends short of its announced length is ours to notice with
    // WinHTTP, which reports a clean end; any other break (a chunked body cut
    // short, a reset, a stall) is the stack's error while waiting for data.
    const bool shortOfLength = rc == CURLE_PARTIAL_FILE && queryContentLength(ex) != 0;
    setError(errorOut, shortOfLength ? receiver.readFailedText() : kResponseReadFailed);
    return false;
  }
  return receiver.end(errorOut);
}

// Gathers libcurl's pieces (at most 16 KiB each) into blocks of 64 KiB, so
// that writes and reports keep the Windows backend's cadence.
class FileReceiver : public Receiver {
 public:
  FileReceiver(const std::wstring& path, const DownloadProgressCallback& onProgress)
      : target_(path, onProgress) {}
  bool open(uint64_t total, std::wstring* errorOut) override {
    if (!target_.create(total, errorOut)) return false;
    block_.resize(kBlockSize);
    return true;
  }
  bool take(const char* data, size_t count, std::wstring* errorOut) override {
    while (count > 0) {
      const size_t room = std::min<size_t>(count, kBlockSize - filled_);
      std::copy_n(data, room, block_.data() + filled_);
      filled_ += room;
      data += room;
      count -= room;
      if (filled_ == kBlockSize && !flush(errorOut)) return false;
    }
    return true;
  }
  bool end(std::wstring* errorOut) override {
    return flush(errorOut) && target_.finish(errorOut);
  }
  const wchar_t* readFailedText() const override { return kDownloadReadFailed; }

 private:
  bool flush(std::wstring* errorOut) {
    if (filled_ == 0) return true;
    const auto count = static_cast<uint32_t>(filled_);
    filled_ = 0;
    return target_.write(block_.data(), count, errorOut);
  }
  DownloadTarget target_;
  std::vector<char> block_;
  size_t filled_ = 0;
};

class StringReceiver : public Receiver {
 public:
  explicit StringReceiver(std::string& body) : body_(body) {}
  bool open(uint64_t total, std::wstring*) override {
    total_ = total;
    body_.clear();
    return true;
  }
  bool take(const char* data, size_t count, std::wstring*) override {
    body_.append(data, count);
    return true;
  }
  bool end(std::wstring* errorOut) override {
    // As for downloads: a body cut short of its announced length is no success.
    if (total_ != 0 && body_.size() < total_) {
      setError(errorOut, kBodyReadFailed);
      return false;
    }
    return true;
  }
  const wchar_t* readFailedText() const override { return kBodyReadFailed; }

 private:
  std::string& body_;
  uint64_t total_ = 0;
};

}  // namespace

HttpClient::HttpClient(HttpTimeouts timeouts) {
  // Once per process, never undone: other threads may still use libcurl.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return;
  session_ = std::make_unique<Session>();
  session_->timeouts = timeouts;
}

HttpClient::~HttpClient() = default;

bool HttpClient::downloadToFile(const std::wstring& url, const std::wstring& targetPath,
                                const DownloadProgressCallback& onProgress, std::wstring* errorOut,
                                const std::wstring& extraHeaders) {
  FileReceiver receiver(targetPath, onProgress);
  return sendGetRequest(session_.get(), url, receiver, errorOut, extraHeaders, kRedirectBudget);
}

bool HttpClient::getToString(const std::wstring& url, std::string& body, std::wstring* errorOut,
                             const std::wstring& extraHeaders) {
  StringReceiver receiver(body);
  return sendGetRequest(session_.get(), url, receiver, errorOut, extraHeaders, kRedirectBudget);
}

namespace {

// The headers of the answers to a probe; no body is ever taken.
struct ProbeExchange {
  CURL* easy = nullptr;
  std::string contentLength, contentRange, acceptRanges, etag, lastModified, location;
  bool answered = false;
  long status = 0;
  std::wstring refusedLocation;
};

size_t onProbeHeader(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<ProbeExchange*>(user);
  const size_t length = size * count;
  const std::string_view line(data, length);
  if (ex.answered) return length;
  std::string* fields[] = {&ex.contentLength, &ex.contentRange, &ex.acceptRanges,
                           &ex.etag,          &ex.lastModified, &ex.location};
  if (startsWithNoCase(line, "HTTP/")) {
    for (std::string* f : fields) f->clear();
    return length;
  }
  constexpr std::string_view names[] = {"content-length:", "content-range:", "accept-ranges:",
                                        "etag:",           "last-modified:", "location:"};
  for (size_t i = 0; i < std::size(names); ++i) {
    if (startsWithNoCase(line, names[i])) {
      *fields[i] = headerValue(line, names[i].size());
      return length;
    }
  }
  if (line != "\r\n" && line != "\n") return length;
  long status = 0;
  curl_easy_getinfo(ex.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return length;
  if (isRedirectStatus(status) && !ex.location.empty()) {
    if (isOtherScheme(utf8ToWide(ex.location))) {
      ex.refusedLocation = utf8ToWide(ex.location);
      return 0;
    }
    return length;  // libcurl follows it
  }
  ex.answered = true;
  ex.status = status;
  return 0;  // the headers are all we came for
}

size_t onProbeBody(char*, size_t, size_t, void*) { return 0; }

}  // namespace

bool HttpClient::probe(const std::wstring& url, HttpProbeResult* out, std::wstring* errorOut) {
  if (!session_) {
    setError(errorOut, kNoSession);
    return false;
  }
  std::string target;
  if (!isValidUrl(url, &target)) {
    setError(errorOut, kInvalidUrl, url);
    return false;
  }
  Easy easy(curl_easy_init());
  if (!easy) {
    setError(errorOut, kRequestFailed);
    return false;
  }
  ProbeExchange ex;
  ex.easy = easy.get();
  CURL* e = easy.get();
  const auto& t = session_->timeouts;
  curl_easy_setopt(e, CURLOPT_URL, target.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_RANGE, "0-0");
  curl_easy_setopt(e, CURLOPT_USERAGENT, wideToUtf8(kUserAgent).c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // Nothing but headers moves: one bound for the whole exchange.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, t.connect.count())));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::max<std::chrono::milliseconds::rep>(1, (t.connect + t.stall).count())));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onProbeHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &ex);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onProbeBody);
  curl_easy_perform(e);
  if (!ex.refusedLocation.empty()) {
    setError(errorOut, kInvalidUrl, ex.refusedLocation);
    return false;
  }
  if (!ex.answered) {
    setError(errorOut, kSendFailed);
    return false;
  }
  if (!isProbeAnswer(ex.status)) {
    setError(errorOut, statusMessage(ex.status, url));
    return false;
  }
  *out = probeResult(ex.status, utf8ToWide(ex.contentLength), utf8ToWide(ex.contentRange),
                     utf8ToWide(ex.acceptRanges), utf8ToWide(ex.etag), utf8ToWide(ex.lastModified));
  return true;
}

}  // namespace korvan
