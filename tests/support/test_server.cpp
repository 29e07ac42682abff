/*
 * Runs a cpp-httplib server on a loopback port in a thread of its own, where one GET handler for
 * every path passes each request to Impl::handle. handle records the request and copies its route
 * under the mutex, then answers outside it; a route with faults is answered by handleFaults, which
 * numbers each answer per path from 1. Stalled answers wait on a condition variable until the
 * destructor sets stopping, which also ends trickling. Routes may be changed while the server
 * runs.
 */
#include "tests/support/test_server.h"

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/os/text.h"

namespace korvan::test {

// Per platform: whether this build has a TLS server, and the server with a
// fresh self-signed certificate (null where there is none).
bool selfSignedTlsAvailable();
// Defined once per platform.
std::unique_ptr<httplib::Server> makeSelfSignedTlsServer();

namespace {
// Bodies go out in 16 KiB writes, so anything larger takes several.
constexpr size_t kPiece = 16 * 1024;  // several writes, several chunks

// Bytes are lowered one by one, giving case-insensitive header names.
std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}
}  // namespace

struct TestServer::Impl {
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
  bool tls = false;

  // Mutable so the const getters can lock; it guards stopping, routes, seen and answers.
  mutable std::mutex mutex;
  std::condition_variable released;
  bool stopping = false;
  std::map<std::string, Route> routes;
  std::vector<SeenRequest> seen;
  std::map<std::string, int> answers;

  // A stalled answer hangs here until the server stops.
  void stall() {
    std::unique_lock<std::mutex> lock(mutex);
    // The predicate also covers spurious wakeups: this returns only once stopping is set.
    released.wait(lock, [&] { return stopping; });
  }

  void handle(const httplib::Request& req, httplib::Response& res);
  void handleFaults(const httplib::Request& req, httplib::Response& res, const Route& route, int answer);
};

void TestServer::Impl::handleFaults(const httplib::Request& req, httplib::Response& res,
                                    const Route& route, int answer) {
  const Route::Faults& f = *route.faults;
  // With changedFrom 2, answer 1 serves the first version and answers 2 and later the changed one;
  // without changedBody nothing changes.
  const bool changed = answer >= f.changedFrom && f.changedBody.has_value();
  const std::string& body = changed ? *f.changedBody : route.body;
  const auto& headers = changed ? f.changedHeaders : route.headers;
  const uint64_t total = body.size();
  for (const auto& [name, value] : headers) res.set_header(name, value);
  std::string etag;
  // The last ETag among the chosen headers is the validator If-Range is checked against.
  for (const auto& [name, value] : headers)
    if (lower(name) == "etag") etag = value;
  if (f.etagPerConnection) {
    // Answer 3 sends "v3", so a validator taken from an earlier answer never matches.
    etag = "\"v" + std::to_string(answer) + "\"";
    res.set_header("ETag", etag);
  }
  res.set_header("Accept-Ranges", "bytes");
  // laterFrom 0 switches this off, since answers start at 1.
  const bool later = f.laterFrom != 0 && answer >= f.laterFrom;
  if (later && f.later == Route::Faults::Later::Gone) {
    res.status = 404;
    return;
  }
  // A serverErrorAnswer of 0 never matches, for the same reason.
  if (answer == f.serverErrorAnswer) {
    res.status = 500;
    return;
  }
  // Ranges are ours here: httplib must not slice the answer again.
  const httplib::Ranges ranges = req.ranges;
  // Copied, then cleared on the server's own request object, so httplib sends this handler's bytes
  // as they are.
  const_cast<httplib::Request&>(req).ranges.clear();
  uint64_t start = 0, end = total;
  // "a-", "a-b" and the suffix "-n".
  bool ranged = f.honourRange && !(later && f.later == Route::Faults::Later::Whole) && !ranges.empty() &&
                (ranges[0].first >= 0 || ranges[0].second >= 0);
  // If-Range: the range holds only while the validator still matches.
  if (ranged && !f.ignoreIfRange && req.has_header("If-Range")) {
    const std::string ifRange = req.get_header_value("If-Range");
    std::string lastModified;
    for (const auto& [name, value] : headers)
      if (lower(name) == "last-modified") lastModified = value;
    // The If-Range value must equal the ETag or Last-Modified exactly; any other value drops the
    // range and the whole body goes out as a 200.
    ranged = ifRange == etag || (!lastModified.empty() && ifRange == lastModified);
  }
  res.status = 200;
  if (ranged) {
    if (ranges[0].first < 0) {
      // A suffix takes the last n bytes: "-500" of 1200 starts at 700, and "-5000" starts at 0.
      start = total - std::min<uint64_t>(total, static_cast<uint64_t>(ranges[0].second));
    } else {
      start = static_cast<uint64_t>(ranges[0].first);
      // end is exclusive: "100-199" gives end 200, clamped to the body's size.
      if (ranges[0].second >= 0) end = std::min<uint64_t>(total, static_cast<uint64_t>(ranges[0].second) + 1);
    }
    if (f.rangeNotSatisfiable || start >= total) {
      res.status = 416;
      res.set_header("Content-Range", "bytes */" + std::to_string(total));
      res.set_content(std::string(), "text/plain");
      return;
    }
    res.status = 206;
    // For the one chosen answer the served bytes themselves shift, never past the last byte, and
    // the Content-Range names them as they are.
    if (f.rangeStartExtraAnswer == answer) start = std::min(total - 1, start + f.rangeStartExtra);
    end = std::min(total, end + f.rangeExtraBytes);
    if (f.maxRangeBytes != 0) end = std::min(end, start + f.maxRangeBytes);
    // With rangeStartExtraAnswer 0 the bytes served are those asked for but the name is shifted:
    // "100-" with an extra of 10 serves from 100 and says 110.
    uint64_t named = start + (f.rangeStartExtraAnswer == 0 ? f.rangeStartExtra : 0);
    uint64_t namedLast = end - 1;
    // Shifted names one byte further on than the bytes sent.
    if (later && f.later == Route::Faults::Later::Shifted) ++named, ++namedLast;
    const std::string contentRange = "bytes " + std::to_string(named) + "-" + std::to_string(namedLast) +
                                     "/" + std::to_string(total + f.rangeTotalExtra);
    if (later && f.later == Route::Faults::Later::Multipart) {
      // One part in a boundary-framed body; the response itself carries no Content-Range.
      const std::string part = "--KORVANPART\r\nContent-Type: application/octet-stream\r\nContent-Range: " +
                               contentRange + "\r\n\r\n" +
                               body.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)) +
                               "\r\n--KORVANPART--\r\n";
      res.set_content(part, "multipart/byteranges; boundary=KORVANPART");
      return;
    }
    res.set_header("Content-Range", contentRange);
    // Only the header says gzip; the bytes are not compressed.
    if (later && f.later == Route::Faults::Later::Encoded)
      res.set_header("Content-Encoding", "gzip");
  }
  const std::string slice = body.substr(static_cast<size_t>(start), static_cast<size_t>(end - start));
  // Answers count from 1 and cuts from 0, so answer 1 reads cuts[0].
  const auto index = static_cast<size_t>(answer - 1);
  // UINT64_MAX means no cut: the whole slice goes out.
  const uint64_t cut = index < f.cuts.size() ? f.cuts[index] : UINT64_MAX;
  res.set_content_provider(slice.size(), "application/octet-stream",
                           [slice, cut](size_t offset, size_t, httplib::DataSink& sink) {
                             const uint64_t end = std::min<uint64_t>(slice.size(), cut);
                             if (offset >= end) return false;  // drop the connection
                             // A 40000-byte slice cut at 20000 writes 16384, then 3616, then
                             // drops.
                             const size_t n = std::min<size_t>(kPiece, static_cast<size_t>(end - offset));
                             return sink.write(slice.data() + offset, n);
                           });
}

void TestServer::Impl::handle(const httplib::Request& req, httplib::Response& res) {
  Route route;
  int answer = 0;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // Recorded before the lookup, so requests to unknown paths are seen too.
    SeenRequest s{req.method, req.path, {}, req.target};
    for (const auto& [name, value] : req.headers) s.headers[lower(name)] = value;
    seen.push_back(std::move(s));
    auto it = routes.find(req.path);
    if (it == routes.end()) {
      res.status = 404;
      return;
    }
    // Copied, so a route replaced meanwhile does not change an answer under way.
    route = it->second;
    // Only routes with faults count their answers.
    if (route.faults) answer = ++answers[req.path];
  }
  if (route.faults) {
    handleFaults(req, res, route, answer);
    return;
  }
  if (route.stallBeforeHeaders) {
    stall();
    res.status = 503;
    return;
  }
  // Any value but "identity", a missing header included, gets the gzip body.
  if (route.gzipBody && lower(req.get_header_value("Accept-Encoding")) != "identity") {
    route.body = *route.gzipBody;
    route.headers.emplace_back("Content-Encoding", "gzip");
  }
  res.status = route.status;
  for (const auto& [name, value] : route.headers) res.set_header(name, value);
  // httplib slices a ranged answer after this handler but keeps our status:
  // say 206 where the route serves ranges, and drop the range where not.
  const bool ranged = route.servesRanges && route.status == 200 && route.framing == Route::Framing::Length;
  if (ranged) res.set_header("Accept-Ranges", "bytes");
  if (!req.ranges.empty()) {
    if (ranged) res.status = 206;
    else const_cast<httplib::Request&>(req).ranges.clear();  // the server's own object
  }
  const char* type = "application/octet-stream";

  // Writes what is left of the body from `offset`, one piece per call.
  auto writePiece = [route](size_t offset, httplib::DataSink& sink) {
    // Callers pass only an offset inside the body.
    const size_t n = std::min(kPiece, route.body.size() - offset);
    return sink.write(route.body.data() + offset, n);
  };

  switch (route.framing) {
    case Route::Framing::Length: {
      const uint64_t length = route.announcedLength.value_or(route.body.size());
      // With nothing to misbehave about, the body goes out in one piece.
      if (length == route.body.size() && !route.cutAfterBody && !route.stallAfterBody &&
          route.trickleMs == 0) {
        res.set_content(route.body, type);
        return;
      }
      // An announced length of 0 sends an empty body whatever the route's body holds.
      if (length == 0) {
        res.set_content(std::string(), type);
        return;
      }
      // The provider promises `length` bytes; once the body runs out it returns false, so a larger
      // announced length leaves the response short.
      res.set_content_provider(static_cast<size_t>(length), type,
                               [this, route, writePiece](size_t offset, size_t, httplib::DataSink& sink) {
                                 if (route.trickleMs > 0 && offset < route.trickleAfter) {
                                   const size_t n = std::min(kPiece, route.trickleAfter - offset);
                                   return sink.write(route.body.data() + offset, n);
                                 }
                                 if (route.trickleMs > 0 && offset < route.body.size()) {
                                   // A plain sleep: timed waits return early under Wine.
                                   std::this_thread::sleep_for(std::chrono::milliseconds(route.trickleMs));
                                   {
                                     std::lock_guard<std::mutex> lock(mutex);
                                     // Checked before each trickled byte, so the destructor is not
                                     // held up for the rest of the body.
                                     if (stopping) return false;
                                   }
                                   return sink.write(route.body.data() + offset, 1);
                                 }
                                 if (offset < route.body.size()) return writePiece(offset, sink);
                                 if (route.stallAfterBody) stall();
                                 return false;  // the rest of the promise never comes
                               });
      return;
    }
    case Route::Framing::Chunked:
      // The body goes out in pieces as chunks; sink.done() sends the last chunk.
      res.set_chunked_content_provider(type, [this, route, writePiece](size_t offset, httplib::DataSink& sink) {
        if (offset < route.body.size()) return writePiece(offset, sink);
        if (route.stallAfterBody) stall();
        if (route.stallAfterBody || route.cutAfterBody) return false;  // no last chunk
        sink.done();
        return true;
      });
      return;
    case Route::Framing::UntilClose:
      // With neither a length nor chunks, only the closing connection marks the end of the body.
      res.set_header("Connection", "close");
      res.set_content_provider(type, [this, route, writePiece](size_t offset, httplib::DataSink& sink) {
        if (offset < route.body.size()) return writePiece(offset, sink);
        if (route.stallAfterBody) stall();
        return false;  // closing the connection ends the body
      });
      return;
  }
}

bool TestServer::tlsAvailable() { return selfSignedTlsAvailable(); }

TestServer::TestServer(Transport transport) : impl_(std::make_unique<Impl>()) {
  impl_->tls = transport == Transport::SelfSignedTls;
  // The TLS server comes from the platform's factory, which gives null where there is none.
  impl_->server = impl_->tls ? makeSelfSignedTlsServer() : std::make_unique<httplib::Server>();
  if (!impl_->server) throw std::runtime_error("no TLS server in this build");
  // Idle kept-alive connections close after a second.
  impl_->server->set_keep_alive_timeout(1);
  // The handlers and thread hold the raw Impl pointer; the destructor joins the thread before
  // impl_ goes.
  Impl* impl = impl_.get();
  impl_->server->Get(".*", [impl](const httplib::Request& req, httplib::Response& res) {
    impl->handle(req, res);
  });
  // The system picks a free port; 0 or less means binding failed.
  impl_->port = impl_->server->bind_to_any_port("127.0.0.1");
  if (impl_->port <= 0) throw std::runtime_error("cannot bind a loopback port");
  impl_->thread = std::thread([impl] { impl->server->listen_after_bind(); });
  // stop() is a no-op until the accept loop runs; wait for it (bounded).
  for (int i = 0; i < 5000 && !impl_->server->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TestServer::~TestServer() {
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Set under the lock before notifying, so no stalled answer misses it.
    impl_->stopping = true;
  }
  impl_->released.notify_all();
  // Stalled answers are released first, so the handlers can return.
  impl_->server->stop();
  impl_->thread.join();
}

int TestServer::port() const { return impl_->port; }

std::string TestServer::url(const std::string& path) const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(impl_->port) +
         path;
}

std::wstring TestServer::wideUrl(const std::string& path) const { return utf8ToWide(url(path)); }

void TestServer::route(const std::string& path, Route route) {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Replaces any route already on the path; its answer count carries on.
  impl_->routes[path] = std::move(route);
}

int TestServer::answers(const std::string& path) const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  auto it = impl_->answers.find(path);
  // 0 for a path never answered with faults.
  return it == impl_->answers.end() ? 0 : it->second;
}

std::vector<SeenRequest> TestServer::seen() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // A copy, taken under the lock, so the caller may read it while the server runs.
  return impl_->seen;
}

}  // namespace korvan::test
