// HttpClient over its backend's session: every request, the probe included,
// is one Session::fetch into a sink.
#include "core/http/http_client.h"

#include "core/http/http_common.h"
#include "core/http/http_download.h"

namespace korvan {

using namespace http;

namespace {

// A body into memory. Only a 200 is taken; what arrived stays in `body`.
class StringSink : public BodySink {
 public:
  explicit StringSink(std::string& body) : body_(body) {}

  bool open(const ResponseHead& head, std::wstring* errorOut) override {
    if (head.status != 200) {
      setError(errorOut, statusMessage(head.status, head.url));
      return false;
    }
    total_ = head.length();
    body_.clear();
    return true;
  }
  bool write(const void* data, size_t count, std::wstring*) override {
    body_.append(static_cast<const char*>(data), count);
    return true;
  }
  bool finish(std::wstring* errorOut) override {
    if (total_ != 0 && body_.size() < total_) {
      setError(errorOut, kBodyReadFailed);
      return false;
    }
    return true;
  }
  bool breakOff(BodyBreak kind, std::wstring* errorOut) override {
    setError(errorOut, breakMessage(kind, total_, kBodyReadFailed));
    return false;
  }

 private:
  std::string& body_;
  uint64_t total_ = 0;
};

// Keeps the head of a probe's answer and stops the transfer there: no body
// is ever read.
class HeadSink : public BodySink {
 public:
  bool open(const ResponseHead& head, std::wstring* errorOut) override {
    if (!isProbeAnswer(head.status)) {
      setError(errorOut, statusMessage(head.status, head.url));
      return false;
    }
    head_ = head;
    kept_ = true;
    return false;  // the head is all we came for
  }
  bool write(const void*, size_t, std::wstring*) override { return false; }
  bool finish(std::wstring*) override { return kept_; }
  bool breakOff(BodyBreak, std::wstring*) override { return false; }

  // An answer a probe takes has arrived.
  bool kept() const { return kept_; }
  const ResponseHead& head() const { return head_; }

 private:
  ResponseHead head_;
  bool kept_ = false;
};

bool fetchOn(const HttpClient::Session* session, const Request& request, BodySink& sink,
             std::wstring* errorOut) {
  if (!session) {
    setError(errorOut, kNoSession);
    return false;
  }
  return session->fetch(request, sink, errorOut);
}

// Extra headers go to the first server only: its redirect is ours to follow.
Request firstRequest(const std::wstring& url, const std::wstring& extraHeaders) {
  return Request{url, extraHeaders, !extraHeaders.empty()};
}

}  // namespace

HttpClient::HttpClient(HttpTimeouts timeouts) : session_(openSession(timeouts)) {}

HttpClient::~HttpClient() = default;

bool HttpClient::downloadToFile(const std::wstring& url, const std::wstring& targetPath,
                                const DownloadProgressCallback& onProgress, std::wstring* errorOut,
                                const std::wstring& extraHeaders, const DownloadLogCallback& onLog) {
  const Session* session = session_.get();
  const auto fetch = [session](const Request& request, BodySink& sink, std::wstring* error) {
    return fetchOn(session, request, sink, error);
  };
  const auto backoff = session ? session->timeouts.resumeBackoff : std::chrono::milliseconds(0);
  return download(fetch, firstRequest(url, extraHeaders), targetPath, onProgress, backoff, onLog,
                  errorOut);
}

bool HttpClient::getToString(const std::wstring& url, std::string& body, std::wstring* errorOut,
                             const std::wstring& extraHeaders) {
  StringSink sink(body);
  return fetchOn(session_.get(), firstRequest(url, extraHeaders), sink, errorOut);
}

bool HttpClient::probe(const std::wstring& url, HttpProbeResult* out, std::wstring* errorOut) {
  HeadSink sink;
  // Redirects are the stack's to follow, the range going along.
  fetchOn(session_.get(), Request{url, kRangeHeader + std::wstring(L"0-0"), false}, sink, errorOut);
  if (!sink.kept()) return false;
  *out = probeResult(sink.head());
  return true;
}

}  // namespace korvan
