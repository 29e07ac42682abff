// A minimal HTTP/1.1 server on 127.0.0.1 for the download benchmark: GET /N
// answers N bytes (Content-Length N) from one buffer in memory, so the
// server costs next to nothing and reads no disk. GET /cut/N is the same
// file with an ETag, answering "Range: bytes=S-" with a 206; each run of
// three answers drops the connection at 1/4, 2/4 and 3/4 of the file, and
// the fourth gives the rest. Prints its port, then serves until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<char> block(1 << 20);
std::atomic<unsigned> cutAnswers{0};

bool sendAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

void serve(int fd) {
  std::string request;
  char buffer[4096];
  while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
    const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) break;
    request.append(buffer, static_cast<size_t>(n));
  }
  unsigned long long size = 0;
  const bool cut = std::sscanf(request.c_str(), "GET /cut/%llu ", &size) == 1;
  if (cut || std::sscanf(request.c_str(), "GET /%llu ", &size) == 1) {
    unsigned long long start = 0;
    constexpr char kRange[] = "\r\nRange: bytes=";
    const size_t range = request.find(kRange);
    if (cut && range != std::string::npos)
      start = std::strtoull(request.c_str() + range + sizeof(kRange) - 1, nullptr, 10);
    if (start > size) start = size;
    unsigned long long end = size;  // where this answer stops sending
    if (cut) {
      const unsigned k = cutAnswers++ % 4;
      if (k < 3) end = size / 4 * (k + 1);
    }
    std::string head = std::string(start ? "HTTP/1.1 206 Partial Content" : "HTTP/1.1 200 OK") +
                       "\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                       std::to_string(size - start) + "\r\nConnection: close\r\n";
    if (cut) head += "ETag: \"bench\"\r\n";
    if (start) {
      head += "Content-Range: bytes " + std::to_string(start) + "-" + std::to_string(size - 1) + "/" +
              std::to_string(size) + "\r\n";
    }
    head += "\r\n";
    bool ok = sendAll(fd, head.data(), head.size());
    // The bytes of the file at any offset: the block, over and over.
    for (unsigned long long at = start; ok && at < end;) {
      const size_t offset = static_cast<size_t>(at % block.size());
      const unsigned long long left = end - at;
      const size_t n = left < block.size() - offset ? static_cast<size_t>(left) : block.size() - offset;
      ok = sendAll(fd, block.data() + offset, n);
      at += n;
    }
  } else {
    const char notFound[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    sendAll(fd, notFound, sizeof(notFound) - 1);
  }
  ::shutdown(fd, SHUT_WR);
  while (::recv(fd, buffer, sizeof(buffer), 0) > 0) {
  }
  ::close(fd);
}

}  // namespace

int main() {
  uint32_t x = 2463534242u;  // noise: nothing on the way compresses it
  for (auto& c : block) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(addr);
  if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
      ::listen(listener, 16) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &length) != 0) {
    std::perror("loopback_server");
    return 1;
  }
  std::printf("%d\n", ntohs(addr.sin_port));
  std::fflush(stdout);
  for (;;) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd >= 0) std::thread(serve, fd).detach();
  }
}
