// HttpClient over its backend's session: every request, the probe included,
// is one Session::fetch into a sink.
#include "core/http/http_client.h"

#include "core/http/http_common.h"
#include "core/http/http_download.h"
#include "core/http/http_messages.h"

namespace korvan {

using namespace http;

namespace {

// A body into memory. Only a 200 is taken; what arrived stays in `body`.
class StringSink : public BodySink {
 public:
  explicit StringSink(std::string& body) : body_(body) {}

  bool open(const ResponseHead& head, Failure* errorOut) override {
    if (head.status != 200) {
      setError(errorOut, statusMessage(head.status, head.url));
      return false;
    }
    if (!refuseEncoded(head, errorOut)) return false;
    total_ = head.length();
    body_.clear();
    return true;
  }
  bool write(const void* data, size_t count, Failure*) override {
    body_.append(static_cast<const char*>(data), count);
    return true;
  }
  bool finish(Failure* errorOut) override {
    if (total_ != 0 && body_.size() < total_) {
      setError(errorOut, msg::kHttpReadBody);
      return false;
    }
    return true;
  }
  bool breakOff(BodyBreak kind, Failure* errorOut) override {
    setError(errorOut, breakMessage(kind, total_, msg::kHttpReadBody));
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
  bool open(const ResponseHead& head, Failure* errorOut) override {
    if (!isProbeAnswer(head.status)) {
      setError(errorOut, statusMessage(head.status, head.url));
      return false;
    }
    head_ = head;
    kept_ = true;
    return false;  // the head is all we came for
  }
  bool write(const void*, size_t, Failure*) override { return false; }
  bool finish(Failure*) override { return kept_; }
  bool breakOff(BodyBreak, Failure*) override { return false; }

  // An answer a probe takes has arrived.
  bool kept() const { return kept_; }
  const ResponseHead& head() const { return head_; }

 private:
  ResponseHead head_;
  bool kept_ = false;
};

// A ranged GET's answer handed to its receiver as it arrives, and how it
// ended.
class RangeSink : public BodySink {
 public:
  explicit RangeSink(RangeReceiver& receiver) : receiver_(receiver) {}

  bool open(const ResponseHead& head, Failure* errorOut) override {
    answered_ = true;
    announced_ = head.length();
    if (!receiver_.head(probeResult(head), errorOut)) {
      end_ = RangeEnd::Declined;
      return false;
    }
    return true;
  }
  bool write(const void* data, size_t count, Failure* errorOut) override {
    received_ += count;
    if (receiver_.bytes(static_cast<const unsigned char*>(data), count, errorOut)) return true;
    end_ = RangeEnd::Failed;
    return false;
  }
  bool finish(Failure* errorOut) override {
    if (announced_ != 0 && received_ < announced_) return breakOff(BodyBreak::Short, errorOut);
    end_ = RangeEnd::Done;
    return true;
  }
  bool breakOff(BodyBreak kind, Failure* errorOut) override {
    setError(errorOut, breakMessage(kind, announced_, msg::kHttpReadBody));
    end_ = RangeEnd::Broke;
    return false;
  }

  // NoAnswer until the head arrived; Broke for a body that ended without
  // the backend saying how.
  RangeEnd end() const { return answered_ ? end_ : RangeEnd::NoAnswer; }

 private:
  RangeReceiver& receiver_;
  bool answered_ = false;
  RangeEnd end_ = RangeEnd::Broke;
  uint64_t announced_ = 0;
  uint64_t received_ = 0;
};

// The Range (and If-Range) header lines of a ranged GET.
std::wstring rangeHeaders(uint64_t first, uint64_t last, bool suffix, const std::wstring& ifRange) {
  std::wstring headers = kRangeHeader;
  if (suffix)
    headers += L"-" + std::to_wstring(first);
  else
    headers += std::to_wstring(first) + L"-" + (last == HttpClient::kRangeToEnd ? L"" : std::to_wstring(last));
  if (!ifRange.empty()) headers += L"\r\n" + std::wstring(kIfRangeHeader) + ifRange;
  return headers;
}

bool fetchOn(const HttpClient::Session* session, const Request& request, BodySink& sink,
             Failure* errorOut) {
  if (!session) {
    setError(errorOut, msg::kHttpNoSession);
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
                                const DownloadProgressCallback& onProgress, Failure* errorOut,
                                const std::wstring& extraHeaders,
                                const DownloadLogCallback& onLog) {
  const Session* session = session_.get();
  const auto fetch = [session](const Request& request, BodySink& sink, Failure* error) {
    return fetchOn(session, request, sink, error);
  };
  const auto backoff = session ? session->timeouts.resumeBackoff : std::chrono::milliseconds(0);
  return download(fetch, firstRequest(url, extraHeaders), targetPath, onProgress, backoff, onLog,
                  errorOut, session ? session->gate : nullptr);
}

void HttpClient::setGate(TransferGate* gate) {
  if (session_) session_->gate = gate;
}

bool HttpClient::getToString(const std::wstring& url, std::string& body, Failure* errorOut,
                             const std::wstring& extraHeaders) {
  StringSink sink(body);
  return fetchOn(session_.get(), firstRequest(url, extraHeaders), sink, errorOut);
}

bool HttpClient::probe(const std::wstring& url, HttpProbeResult* out, Failure* errorOut) {
  HeadSink sink;
  // Redirects are the stack's to follow, the range going along.
  fetchOn(session_.get(), Request{url, kRangeHeader + std::wstring(L"0-0"), false}, sink, errorOut);
  if (!sink.kept()) return false;
  *out = probeResult(sink.head());
  return true;
}

RangeEnd HttpClient::getRange(const std::wstring& url, uint64_t first, uint64_t last,
                              const std::wstring& ifRange, RangeReceiver& receiver,
                              Failure* errorOut, bool suffix) {
  RangeSink sink(receiver);
  // Like the probe's range, these headers go along with the stack's redirects.
  fetchOn(session_.get(), Request{url, rangeHeaders(first, last, suffix, ifRange), false}, sink, errorOut);
  return sink.end();
}

}  // namespace korvan
