// A scripted HTTP server on 127.0.0.1 (port chosen by the system) inside the
// test process: each test sets the routes it needs, the server records what
// it saw, and a route can misbehave on purpose (lie about its length, cut
// the connection, stall). Runs natively and, in the Windows build, under Wine.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvan::test {

// How one path answers. The default is a plain 200 with Content-Length.
struct Route {
  enum class Framing {
    Length,      // Content-Length
    Chunked,     // Transfer-Encoding: chunked, no length
    UntilClose,  // neither: the body ends when the connection closes
  };
  int status = 200;
  std::string body;
  Framing framing = Framing::Length;
  // Sent as Content-Length instead of the body's size (a lie when larger).
  std::optional<uint64_t> announcedLength;
  // After the body, drop the connection without finishing the response
  // (the promised bytes or the last chunk never come).
  bool cutAfterBody = false;
  // Hang before the status line, or after the body, until the server stops.
  bool stallBeforeHeaders = false;
  bool stallAfterBody = false;
  // When set, the body goes out one byte per interval (a trickling server),
  // after its first `trickleAfter` bytes at full speed.
  int trickleMs = 0;
  size_t trickleAfter = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // extra response headers
  // A 200 with a length answers "Range: bytes=a-b" with a 206 and that slice,
  // and says "Accept-Ranges: bytes"; false: the range is ignored (a 200 with
  // the whole body), as servers without ranges do.
  bool servesRanges = true;
  // Sent in place of `body`, with "Content-Encoding: gzip", to a request
  // that does not ask for "Accept-Encoding: identity" (a server may apply
  // any coding when the request names none).
  std::optional<std::string> gzipBody;

  // Breaks and answers to ranged requests for downloads that resume; when
  // set, this path serves its body with Content-Length and handles "Range:
  // bytes=N-", "bytes=N-M", "bytes=-N" and "If-Range" itself. Each answer
  // counts as one connection.
  struct Faults {
    // Answer i (from 0) drops the connection after cuts[i] bytes of its
    // body; the answers past the list are whole.
    std::vector<uint64_t> cuts;
    bool honourRange = true;        // false: a ranged request gets the whole body
    bool etagPerConnection = false;  // ETag "v<answer number>"; If-Range then never matches
    bool rangeNotSatisfiable = false;  // a ranged request gets 416
    uint64_t rangeTotalExtra = 0;    // added to the total a 206 announces
    uint64_t rangeStartExtra = 0;    // added to the first byte a 206 announces
    // Set (answers count from 1): only that answer is shifted, and it serves
    // the bytes it names, not those asked for.
    int rangeStartExtraAnswer = 0;
    bool ignoreIfRange = false;      // a range is served whatever If-Range says
    // From answer `changedFrom` on (the second by default), another version
    // of the file: this body, under these headers in place of the route's.
    std::optional<std::string> changedBody;
    int changedFrom = 2;
    std::vector<std::pair<std::string, std::string>> changedHeaders;
    // A 206 carries at most this many bytes, and its Content-Range says so
    // (a well-formed short answer); 0: no limit.
    uint64_t maxRangeBytes = 0;
    // A 206 to "a-b" carries this many bytes past b, and names them.
    uint64_t rangeExtraBytes = 0;
    // From answer `laterFrom` on (0: never), ranged requests meet a server
    // that serves no one version by ranges, in the way `later` says.
    enum class Later {
      Whole,      // a 200 with the whole body, the same validator
      Multipart,  // a 206 as multipart/byteranges, one part, no Content-Range
      Shifted,    // the asked bytes under a Content-Range one byte further on
      Gone,       // a 404: the file was taken down
      Encoded,    // a 206 that says "Content-Encoding: gzip"
    };
    int laterFrom = 0;
    Later later = Later::Whole;
    // That answer (from 1; 0: none) is a 500, once.
    int serverErrorAnswer = 0;
  };
  std::optional<Faults> faults;

  static Route redirect(int status, std::string location) {
    Route r;
    r.status = status;
    r.headers.emplace_back("Location", std::move(location));
    return r;
  }
};

// One request as the server received it; header names in lower case.
struct SeenRequest {
  std::string method;
  std::string path;
  std::map<std::string, std::string> headers;
  std::string target;  // the request line's target, as sent (query included)

  std::string header(const std::string& lowerName) const {
    auto it = headers.find(lowerName);
    return it == headers.end() ? std::string() : it->second;
  }
  bool hasHeader(const std::string& lowerName) const { return headers.count(lowerName) != 0; }
};

class TestServer {
 public:
  enum class Transport {
    Plain,
    // TLS with a self-signed certificate made at start, which no client
    // trusts. Natively only: the Windows build has no TLS server library.
    SelfSignedTls,
  };
  static bool tlsAvailable();

  explicit TestServer(Transport transport = Transport::Plain);
  ~TestServer();  // releases stalled answers, then stops
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  int port() const;
  // "http://127.0.0.1:<port>" + path ("https" for the TLS server).
  std::string url(const std::string& path) const;
  std::wstring wideUrl(const std::string& path) const;

  // Unknown paths answer 404.
  void route(const std::string& path, Route route);
  std::vector<SeenRequest> seen() const;
  // Answers given so far on a path with faults.
  int answers(const std::string& path) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvan::test
