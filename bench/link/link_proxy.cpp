// A player's link on loopback: a TCP relay in front of a web server that
// delays both directions and paces what comes back, so that an install
// measured here meets a round trip and a bandwidth cap as it would far from
// the server.
//
//   link_proxy --upstream PORT [--port P] [--rtt MS] [--per-conn-rate R]
//              [--total-rate R] [--max-seconds S]
//
// What it models: a propagation delay of RTT/2 each way (a chunk read at t
// is written at t + RTT/2, in order), a connection that carries nothing until
// one RTT after it was opened (the handshake), and a bottleneck on the way
// back, paced by token buckets: one per connection and one shared by all.
// Rates are bytes per second with nginx's suffixes (k = 1024, m = 1024²,
// g = 1024³): 8m is 8 MiB/s, as limit_rate 8m. 0 means no cap.
// What it does not model: slow start and the rest of TCP's window growth,
// loss, and receive windows smaller than the path's bandwidth × delay.
//
// It prints its port, then relays until SIGTERM or SIGINT (or --max-seconds,
// 3600 by default) and prints one JSON line: connections accepted, the most
// at once, bytes relayed each way and its own CPU time. Data from the server
// is read no faster than the buckets let it out (plus what is in flight on the
// delay line), so the server is held back as a slow link holds it back.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using Nanos = int64_t;
constexpr Nanos kMilli = 1'000'000;
constexpr Nanos kSecond = 1'000'000'000;
constexpr size_t kMaxConnections = 256;
constexpr size_t kRequestWindow = 256 << 10;
// What the server may have handed the relay that the buckets have not let out
// yet: enough to ride out a late wake-up on a busy machine, small enough that
// the server sees a slow reader.
constexpr int kUpstreamReceiveBuffer = 1 << 20;

Nanos now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * kSecond + t.tv_nsec;
}

// nginx's size syntax: digits with an optional k, m or g (1024 multiples).
bool parseRate(const char* text, double* out) {
  char* end = nullptr;
  const double n = std::strtod(text, &end);
  if (end == text || n < 0) return false;
  double scale = 1;
  switch (*end) {
    case 'k':
    case 'K':
      scale = 1024.0;
      ++end;
      break;
    case 'm':
    case 'M':
      scale = 1024.0 * 1024;
      ++end;
      break;
    case 'g':
    case 'G':
      scale = 1024.0 * 1024 * 1024;
      ++end;
      break;
    default:
      break;
  }
  if (*end) return false;
  *out = n * scale;
  return true;
}

// Tokens are bytes. A link banks nothing while idle, so the bucket starts
// empty and, after 50 ms unused, holds at most 2 ms of the rate. In use it
// may hold 50 ms: a server that lags a moment (a busy machine's scheduler,
// not the link) must not cost the link its rate.
struct Bucket {
  static constexpr Nanos kMemory = 50 * kMilli;
  double rate = 0;  // 0: no cap
  double tokens = 0;
  Nanos last = 0;
  Nanos used = -kMemory;  // the last time a reader took tokens or waited for them
  bool busy = false;      // a reader was held back at the last look

  void start(double r, Nanos t) {
    rate = r;
    last = t;
    used = t - 2 * kMemory;
  }
  void refill(Nanos t) {
    if (busy) used = t;
    if (rate > 0) {
      const double depth = std::max(16.0 * 1024, rate / (t - used <= kMemory ? 20 : 500));
      tokens = std::min(depth, tokens + rate * static_cast<double>(t - last) / kSecond);
    }
    last = t;
  }
  double available() const { return rate > 0 ? tokens : 1e18; }
  void take(size_t n, Nanos t) {
    if (rate > 0) tokens -= static_cast<double>(n);
    used = t;
  }
};

// One direction's delay line: bytes in a ring, with the time each run of
// them may go out.
struct Line {
  // Not zeroed: a ring sized for a fast link is mostly never touched.
  std::unique_ptr<char[]> ring;
  size_t capacity;
  size_t head = 0, size = 0;
  struct Run {
    Nanos due;
    size_t bytes;
  };
  std::deque<Run> runs;
  bool eof = false;  // the source ended; shut the destination once drained
  Nanos eofDue = 0;
  bool shut = false;  // the destination got its FIN

  explicit Line(size_t bytes) : ring(new char[bytes]), capacity(bytes) {}
  size_t room() const { return capacity - size; }
  bool drained() const { return size == 0; }
};

struct Socket {
  int fd = -1;
  bool readable = false, writable = false;
};

struct Connection {
  Socket client, server;
  bool connecting = true;
  Nanos opened = 0;
  Line up;    // client → server
  Line down;  // server → client
  Bucket bucket;
  bool dead = false;

  explicit Connection(size_t downCapacity) : up(kRequestWindow), down(downCapacity) {}
  ~Connection() {
    if (client.fd >= 0) close(client.fd);
    if (server.fd >= 0) close(server.fd);
  }
};

struct Options {
  int upstream = 0;
  int port = 0;
  Nanos rtt = 0;
  double perConnRate = 0, totalRate = 0;
  Nanos maxRun = 3600 * kSecond;
};

struct Stats {
  uint64_t accepted = 0, atOnce = 0, maxAtOnce = 0, toServer = 0, toClient = 0;
};

class Relay {
 public:
  explicit Relay(const Options& o) : o_(o) {}

  bool run();

 private:
  // Connection sockets are registered with their Socket's address, the
  // three fixed descriptors with their number (never an object's address).
  bool isFixed(const epoll_event& e, int fd) const {
    return e.data.u64 == static_cast<uint64_t>(fd);
  }
  bool setUp();
  void accept();
  void read(Connection& c, Socket& from, Line& line, size_t limit, Nanos due, Nanos t);
  void write(Connection& c, Socket& to, Line& line, uint64_t* counter, Nanos t);
  void pump(Nanos t);
  Nanos nextWake(Nanos t) const;
  void arm(Nanos at);

  Options o_;
  int epoll_ = -1, listener_ = -1, signals_ = -1, timer_ = -1;
  std::vector<std::unique_ptr<Connection>> conns_;
  Bucket shared_;
  size_t turn_ = 0;
  Stats stats_;
};

void setNoDelay(int fd) {
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

bool Relay::setUp() {
  sigset_t mask;
  sigemptyset(&mask);
  sigaddset(&mask, SIGTERM);
  sigaddset(&mask, SIGINT);
  sigprocmask(SIG_BLOCK, &mask, nullptr);
  signal(SIGPIPE, SIG_IGN);
  signals_ = signalfd(-1, &mask, SFD_NONBLOCK | SFD_CLOEXEC);
  timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  epoll_ = epoll_create1(EPOLL_CLOEXEC);
  listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (signals_ < 0 || timer_ < 0 || epoll_ < 0 || listener_ < 0) return false;
  int one = 1;
  setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(o_.port));
  socklen_t len = sizeof a;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) || listen(listener_, 64) ||
      getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len))
    return false;
  for (int fd : {listener_, signals_, timer_}) {
    epoll_event e{};
    e.events = EPOLLIN;
    e.data.u64 = static_cast<uint64_t>(fd);
    if (epoll_ctl(epoll_, EPOLL_CTL_ADD, fd, &e)) return false;
  }
  std::printf("%d\n", ntohs(a.sin_port));
  std::fflush(stdout);
  return true;
}

void Relay::accept() {
  for (int i = 0; i < 64; ++i) {
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    if (conns_.size() >= kMaxConnections) {
      close(fd);
      continue;
    }
    const double rate = o_.perConnRate > 0 ? o_.perConnRate : o_.totalRate > 0 ? o_.totalRate : 1e9;
    // In flight on the way back: half a round trip at the rate, and room
    // for what the client has not read yet.
    const size_t window = std::clamp<size_t>(
        static_cast<size_t>(rate * static_cast<double>(o_.rtt / 2) / kSecond) + (256 << 10),
        256 << 10, 64 << 20);
    auto c = std::make_unique<Connection>(window);
    c->client.fd = fd;
    c->opened = now();
    c->bucket.start(o_.perConnRate, c->opened);
    c->server.fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c->server.fd < 0) continue;
    setsockopt(c->server.fd, SOL_SOCKET, SO_RCVBUF, &kUpstreamReceiveBuffer,
               sizeof kUpstreamReceiveBuffer);
    setNoDelay(fd);
    setNoDelay(c->server.fd);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(o_.upstream));
    if (connect(c->server.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) && errno != EINPROGRESS)
      continue;
    bool registered = true;
    for (Socket* s : {&c->client, &c->server}) {
      epoll_event e{};
      e.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
      e.data.ptr = s;
      registered = registered && epoll_ctl(epoll_, EPOLL_CTL_ADD, s->fd, &e) == 0;
    }
    if (!registered) continue;
    ++stats_.accepted;
    stats_.maxAtOnce = std::max<uint64_t>(stats_.maxAtOnce, ++stats_.atOnce);
    conns_.push_back(std::move(c));
  }
}

void Relay::read(Connection& c, Socket& from, Line& line, size_t limit, Nanos due, Nanos t) {
  while (from.readable && !line.eof && limit > 0 && line.room() > 0) {
    const size_t tail = (line.head + line.size) % line.capacity;
    const size_t span = std::min({limit, line.room(), line.capacity - tail});
    const ssize_t n = recv(from.fd, line.ring.get() + tail, span, 0);
    if (n > 0) {
      line.size += static_cast<size_t>(n);
      limit -= static_cast<size_t>(n);
      if (&line == &c.down) {
        c.bucket.take(static_cast<size_t>(n), t);
        shared_.take(static_cast<size_t>(n), t);
      }
      if (!line.runs.empty() && line.runs.back().due == due)
        line.runs.back().bytes += static_cast<size_t>(n);
      else
        line.runs.push_back({due, static_cast<size_t>(n)});
    } else if (n == 0) {
      line.eof = true;
      line.eofDue = t + o_.rtt / 2;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      from.readable = false;
    } else if (errno != EINTR) {
      c.dead = true;
      return;
    }
  }
}

void Relay::write(Connection& c, Socket& to, Line& line, uint64_t* counter, Nanos t) {
  while (to.writable && !line.runs.empty() && line.runs.front().due <= t) {
    Line::Run& run = line.runs.front();
    const size_t span = std::min(run.bytes, line.capacity - line.head);
    const ssize_t n = send(to.fd, line.ring.get() + line.head, span, MSG_NOSIGNAL);
    if (n > 0) {
      const auto sent = static_cast<size_t>(n);
      line.head = (line.head + sent) % line.capacity;
      line.size -= sent;
      *counter += sent;
      if ((run.bytes -= sent) == 0) line.runs.pop_front();
    } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      to.writable = false;
    } else if (n < 0 && errno != EINTR) {
      c.dead = true;
      return;
    }
  }
  if (line.eof && line.drained() && !line.shut && line.eofDue <= t) {
    shutdown(to.fd, SHUT_WR);
    line.shut = true;
  }
}

void Relay::pump(Nanos t) {
  shared_.refill(t);
  shared_.busy = false;
  const size_t n = conns_.size();
  // Connections take the shared tokens in turn, a fair share each; what one
  // leaves goes to the next.
  size_t wanting = 0;
  for (auto& c : conns_)
    if (!c->connecting && c->server.readable && !c->down.eof && c->down.room() > 0) ++wanting;
  for (size_t i = 0; i < n; ++i) {
    Connection& c = *conns_[(turn_ + i) % n];
    if (c.dead || c.connecting) continue;
    // Nothing passes before the handshake's round trip is over.
    const Nanos upDue = std::max(t, c.opened + o_.rtt) + o_.rtt / 2;
    read(c, c.client, c.up, SIZE_MAX, upDue, t);
    write(c, c.server, c.up, &stats_.toServer, t);
    c.bucket.refill(t);
    c.bucket.busy = false;
    if (c.server.readable && !c.down.eof && c.down.room() > 0) {
      const double share = shared_.available() / static_cast<double>(std::max<size_t>(wanting, 1));
      const double grant = std::min(c.bucket.available(), share);
      --wanting;
      if (grant >= 1)
        read(c, c.server, c.down, static_cast<size_t>(std::min(grant, 1e9)), t + o_.rtt / 2, t);
      // Still data to take and room for it: the buckets hold it back.
      if (c.server.readable && !c.down.eof && c.down.room() > 0)
        c.bucket.busy = shared_.busy = true;
    }
    write(c, c.client, c.down, &stats_.toClient, t);
  }
  if (n) turn_ = (turn_ + 1) % n;
  std::erase_if(conns_, [&](const std::unique_ptr<Connection>& c) {
    const bool done = c->dead || (c->up.shut && c->down.shut);
    if (done) --stats_.atOnce;
    return done;
  });
}

// The earliest moment something may move: now, when a source has data and
// its line has room; a run falling due or a FIN, when its destination can
// take it (else its EPOLLOUT wakes us); the buckets' next millisecond for a
// reader they hold back.
Nanos Relay::nextWake(Nanos t) const {
  Nanos wake = t + kSecond;
  for (const auto& c : conns_) {
    if (c->dead || c->connecting) continue;
    if (c->client.readable && !c->up.eof && c->up.room() > 0) return t;
    if (c->server.readable && !c->down.eof && c->down.room() > 0) {
      if (!c->bucket.busy) return t;
      wake = std::min(wake, t + kMilli);
    }
    for (const auto& [line, to] :
         {std::pair{&c->up, &c->server}, std::pair{&c->down, &c->client}}) {
      if (!line->runs.empty() && to->writable) wake = std::min(wake, line->runs.front().due);
      if (line->eof && line->drained() && !line->shut) wake = std::min(wake, line->eofDue);
    }
  }
  return wake;
}

void Relay::arm(Nanos at) {
  itimerspec when{};
  when.it_value.tv_sec = at / kSecond;
  when.it_value.tv_nsec = at % kSecond;
  timerfd_settime(timer_, TFD_TIMER_ABSTIME, &when, nullptr);
}

bool Relay::run() {
  if (!setUp()) {
    std::perror("link_proxy");
    return false;
  }
  const Nanos started = now();
  shared_.start(o_.totalRate, started);
  epoll_event events[128];
  for (bool running = true; running;) {
    const Nanos t = now();
    if (t - started > o_.maxRun) break;
    const Nanos wake = std::min(nextWake(t), started + o_.maxRun + kMilli);
    if (wake > t) arm(wake);
    const int n = epoll_wait(epoll_, events, 128, wake > t ? -1 : 0);
    for (int i = 0; i < n; ++i) {
      const epoll_event& e = events[i];
      if (isFixed(e, listener_)) {
        accept();
      } else if (isFixed(e, signals_)) {
        running = false;
      } else if (isFixed(e, timer_)) {
        uint64_t ticks;
        [[maybe_unused]] auto r = ::read(timer_, &ticks, sizeof ticks);
      } else {
        auto* s = static_cast<Socket*>(e.data.ptr);
        if (e.events & (EPOLLIN | EPOLLRDHUP | EPOLLHUP | EPOLLERR)) s->readable = true;
        if (e.events & (EPOLLOUT | EPOLLHUP | EPOLLERR)) s->writable = true;
      }
    }
    for (auto& c : conns_) {
      if (!c->connecting || !c->server.writable) continue;
      int error = 0;
      socklen_t len = sizeof error;
      getsockopt(c->server.fd, SOL_SOCKET, SO_ERROR, &error, &len);
      c->connecting = false;
      c->dead = error != 0;
    }
    pump(now());
  }
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  const double cpu = static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
                     static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
  std::printf(
      "{\"accepted\": %llu, \"max_at_once\": %llu, \"bytes_to_server\": %llu, "
      "\"bytes_to_client\": %llu, \"cpu_s\": %.3f}\n",
      static_cast<unsigned long long>(stats_.accepted),
      static_cast<unsigned long long>(stats_.maxAtOnce),
      static_cast<unsigned long long>(stats_.toServer),
      static_cast<unsigned long long>(stats_.toClient), cpu);
  std::fflush(stdout);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string k = argv[i];
    const char* v = argv[i + 1];
    bool ok = true;
    if (k == "--upstream")
      o.upstream = std::atoi(v);
    else if (k == "--port")
      o.port = std::atoi(v);
    else if (k == "--rtt")
      o.rtt = static_cast<Nanos>(std::strtod(v, nullptr) * kMilli);
    else if (k == "--per-conn-rate")
      ok = parseRate(v, &o.perConnRate);
    else if (k == "--total-rate")
      ok = parseRate(v, &o.totalRate);
    else if (k == "--max-seconds")
      o.maxRun = static_cast<Nanos>(std::strtod(v, nullptr) * kSecond);
    else
      ok = false;
    if (!ok) {
      std::fprintf(stderr, "link_proxy: bad option %s %s\n", argv[i], v);
      return 2;
    }
  }
  if (o.upstream <= 0 || o.rtt < 0 || o.maxRun <= 0) {
    std::fprintf(stderr,
                 "usage: link_proxy --upstream PORT [--port P] [--rtt MS] [--per-conn-rate R] "
                 "[--total-rate R] [--max-seconds S]\n");
    return 2;
  }
  return Relay(o).run() ? 0 : 1;
}
