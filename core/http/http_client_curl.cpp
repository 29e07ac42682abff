// The libcurl backend, for the native build. A session keeps one easy handle
// between requests, so that its connection serves the next one (a repair's
// ranges are hundreds of requests; WinHTTP pools connections too). The
// headers of the answer we act on are the point where WinHTTP's send and
// receive would return: there the sink is opened (core/http/http_common.h has
// the contract), and a sink that refuses the answer stops the transfer
// before its body.
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string_view>

#include "core/http/http_common.h"
#include "core/http/http_messages.h"
#include "core/os/text.h"
#include "core/os/unique_handle.h"

namespace korvan {

using namespace http;

namespace {

// The only schemes a request or a redirect may use.
constexpr char kWebSchemes[] = "http,https";

struct CloseEasy {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
using Easy = UniqueHandle<CURL*, CloseEasy>;
struct FreeList {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = UniqueHandle<curl_slist*, FreeList>;
struct CloseUrl {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
using Url = UniqueHandle<CURLU*, CloseUrl>;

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
  return urlFits(utf8ToWide(urlPart(parsed.get(), CURLUPART_HOST)).size(),
                 utf8ToWide(urlPart(parsed.get(), CURLUPART_PATH)).size(), extra);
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
    // curl_slist_append returns the same list, one item longer.
    (void)out->release();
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
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return trimBlanks(line);
}

// The fields read from the headers of the response that is arriving; a
// status line starts the next response and clears them.
struct HeaderFields {
  std::string location, contentLength, transferEncoding, contentRange, acceptRanges, etag,
      lastModified, contentEncoding;

  // False for the empty line that ends a response's headers.
  bool take(std::string_view line) {
    std::string* fields[] = {&location,     &contentLength, &transferEncoding, &contentRange,
                             &acceptRanges, &etag,          &lastModified,     &contentEncoding};
    if (startsWithNoCase(line, "HTTP/")) {
      for (std::string* f : fields) f->clear();
      return true;
    }
    constexpr std::string_view names[] = {"location:",      "content-length:", "transfer-encoding:",
                                          "content-range:", "accept-ranges:",  "etag:",
                                          "last-modified:", "content-encoding:"};
    for (size_t i = 0; i < std::size(names); ++i) {
      if (startsWithNoCase(line, names[i])) {
        *fields[i] = headerValue(line, names[i].size());
        return true;
      }
    }
    return line != "\r\n" && line != "\n";
  }
};

// One request on its own easy handle, and what its headers told.
struct Exchange {
  CURL* easy = nullptr;
  bool byHand = false;
  BodySink* sink = nullptr;
  Failure* errorOut = nullptr;
  const std::wstring* url = nullptr;

  HeaderFields fields;

  bool answered = false;  // the headers of the answer we act on are in
  long status = 0;
  bool sinkFailed = false;        // its failure is in *errorOut already
  std::wstring refusedLocation;   // an automatic redirect to another scheme

  // Stall watch: when a byte last moved either way.
  std::chrono::milliseconds stall;
  std::chrono::steady_clock::time_point lastMove = std::chrono::steady_clock::now();
  curl_off_t lastDown = 0;
  curl_off_t lastUp = 0;
  LowSpeedWatch lowSpeed;
  bool watchTripped = false;  // our stall or low-speed watch stopped it
  const TransferGate* gate = nullptr;

  explicit Exchange(const HttpTimeouts& timeouts) : stall(timeouts.stall), lowSpeed(timeouts) {}
};

ResponseHead responseHead(const Exchange& ex) {
  ResponseHead head;
  head.status = ex.status;
  head.url = *ex.url;
  char* effective = nullptr;
  curl_easy_getinfo(ex.easy, CURLINFO_EFFECTIVE_URL, &effective);
  head.finalUrl = effective ? utf8ToWide(effective) : *ex.url;
  head.contentLength = utf8ToWide(ex.fields.contentLength);
  head.transferEncoding = utf8ToWide(ex.fields.transferEncoding);
  head.contentRange = utf8ToWide(ex.fields.contentRange);
  head.acceptRanges = utf8ToWide(ex.fields.acceptRanges);
  head.etag = utf8ToWide(ex.fields.etag);
  head.lastModified = utf8ToWide(ex.fields.lastModified);
  head.contentEncoding = utf8ToWide(ex.fields.contentEncoding);
  return head;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const size_t length = size * count;
  const std::string_view line(data, length);
  // Trailers after the final answer's body change nothing.
  if (ex.answered || ex.fields.take(line)) return length;

  // End of one response's headers.
  long status = 0;
  curl_easy_getinfo(ex.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return length;  // interim answer, the real one follows
  if (!ex.byHand && isRedirectStatus(status) && !ex.fields.location.empty()) {
    // libcurl follows this one itself, but only to http and https.
    const std::wstring target = utf8ToWide(ex.fields.location);
    if (isOtherScheme(target)) {
      ex.refusedLocation = target;
      return 0;
    }
    return length;
  }
  ex.answered = true;
  ex.status = status;
  // A redirect we follow by hand has no body worth reading.
  if (ex.byHand && isRedirectStatus(status)) return 0;
  if (!ex.sink->open(responseHead(ex), ex.errorOut)) {
    ex.sinkFailed = true;
    return 0;
  }
  return length;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
  auto& ex = *static_cast<Exchange*>(user);
  const size_t length = size * count;
  if (!ex.answered) return 0;
  // Held: let go now rather than at the next progress call.
  if (isHeld(ex.gate)) return 0;
  if (!ex.sink->write(data, length, ex.errorOut)) {
    ex.sinkFailed = true;
    return 0;
  }
  return length;
}

// libcurl's own low-speed check averages over seconds, so a burst before a
// stall keeps it quiet for several more; this counts from the last byte.
// libcurl calls it at least once a second, also while nothing moves: where a
// held gate stops the transfer.
int onProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto& ex = *static_cast<Exchange*>(user);
  if (isHeld(ex.gate)) return 1;
  const auto now = std::chrono::steady_clock::now();
  if (down != ex.lastDown || up != ex.lastUp) {
    ex.lastDown = down;
    ex.lastUp = up;
    ex.lastMove = now;
  }
  ex.watchTripped = !ex.lowSpeed.check(static_cast<uint64_t>(down), now) || now - ex.lastMove > ex.stall;
  return ex.watchTripped ? 1 : 0;
}

// The cause behind a failed transfer.
FailureCause causeOf(const Exchange& ex, CURLcode rc) {
  return ex.watchTripped ? FailureCause{FailureKind::TimedOut, "curl", rc} : stackFailureCause(rc);
}

bool get(CURL* e, const HttpTimeouts& timeouts, const TransferGate* gate, const Request& request,
         BodySink& sink, Failure* errorOut, int redirectsLeft) {
  std::string target;
  if (!isValidUrl(request.url, &target)) {
    setError(errorOut, Failure(msg::kHttpInvalidUrl).arg("url", request.url));
    return false;
  }
  // Every option of the last request goes; its connection stays.
  curl_easy_reset(e);
  Exchange ex(timeouts);
  ex.easy = e;
  ex.byHand = request.byHand;
  ex.sink = &sink;
  ex.errorOut = errorOut;
  ex.url = &request.url;
  ex.gate = gate;

  curl_easy_setopt(e, CURLOPT_URL, target.c_str());
  curl_easy_setopt(e, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(e, CURLOPT_USERAGENT, wideToUtf8(kUserAgent).c_str());
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);  // runs on the job thread
  // Proxies come from the environment (libcurl's default); the answer to a
  // proxy's CONNECT must never pass for the server's.
  curl_easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, kWebSchemes);
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, kWebSchemes);
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, ex.byHand ? 0L : 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);  // WinHTTP's own limit
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string testCa = wideToUtf8(testTrustedCa());
  if (!testCa.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, testCa.c_str());
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(timeoutMillis(timeouts.connect)));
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
  if (!buildHeaderList(request.headers, &headers) || !buildHeaderList(kIdentityHeader, &headers)) {
    setError(errorOut, msg::kHttpHeaders);
    return false;
  }
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

  const CURLcode rc = curl_easy_perform(e);
  if (ex.sinkFailed) return false;
  if (!ex.refusedLocation.empty()) {
    setError(errorOut, Failure(msg::kHttpInvalidUrl).arg("url", ex.refusedLocation));
    return false;
  }
  if (rc == CURLE_TOO_MANY_REDIRECTS) {
    setError(errorOut,
             Failure(msg::kHttpRedirects).arg("url", request.url).because(causeOf(ex, rc)));
    return false;
  }
  if (!ex.answered) {
    setError(errorOut, Failure(msg::kHttpSend).because(causeOf(ex, rc)));
    return false;
  }
  const std::wstring location = utf8ToWide(ex.fields.location);
  switch (redirectStep(ex.status, location, request.url, ex.byHand, redirectsLeft, errorOut)) {
    case RedirectStep::Fail:
      return false;
    case RedirectStep::Follow:
      headers.reset();  // the next request resets the handle before it is used
      return get(e, timeouts, gate, Request{location, {}, false}, sink, errorOut,
                 redirectsLeft - 1);
    case RedirectStep::None:
      break;
  }
  if (rc == CURLE_OK) return sink.finish(errorOut);
  // A body that ends short of its announced length is ours to notice with
  // WinHTTP, which reports a clean end; any other break (a chunked body cut
  // short, a reset, a stall) is the stack's error while waiting for data.
  return breakOffWith(sink, rc == CURLE_PARTIAL_FILE ? BodyBreak::Short : BodyBreak::Stack,
                      causeOf(ex, rc), errorOut);
}

struct CurlSession final : HttpClient::Session {
  using Session::Session;
  bool fetch(const Request& request, BodySink& sink, Failure* errorOut) const override {
    // The kept handle, or a new one while another request holds it.
    Easy easy;
    {
      std::lock_guard<std::mutex> lock(mutex);
      easy = std::move(idle);
    }
    if (!easy) easy = Easy(curl_easy_init());
    if (!easy) {
      setError(errorOut, msg::kHttpRequest);
      return false;
    }
    const bool ok = get(easy.get(), timeouts, gate, request, sink, errorOut, kRedirectBudget);
    curl_easy_reset(easy.get());  // nothing may point at this request's lists and state
    std::lock_guard<std::mutex> lock(mutex);
    if (!idle) idle = std::move(easy);
    return ok;
  }

  mutable std::mutex mutex;
  mutable Easy idle;
};

}  // namespace

FailureCause http::stackFailureCause(long code) {
  FailureKind kind = FailureKind::Unknown;
  switch (static_cast<CURLcode>(code)) {
    case CURLE_COULDNT_CONNECT:
      kind = FailureKind::ConnectionRefused;
      break;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      kind = FailureKind::NameNotResolved;
      break;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
      kind = FailureKind::CertificateUntrusted;
      break;
    case CURLE_OPERATION_TIMEDOUT:
      kind = FailureKind::TimedOut;
      break;
    default:
      break;
  }
  return {kind, "curl", code};
}

std::unique_ptr<HttpClient::Session> http::openSession(const HttpTimeouts& timeouts) {
  // Once per process, never undone: other threads may still use libcurl.
  static const CURLcode global = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (global != CURLE_OK) return nullptr;
  return std::make_unique<CurlSession>(timeouts);
}

}  // namespace korvan
