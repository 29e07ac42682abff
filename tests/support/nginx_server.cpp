// What both ways of reaching the test's nginx share: its addresses.
#include "tests/support/nginx_server.h"

#include "core/os/text.h"

namespace korvan::test {

namespace {
#ifdef _WIN32
// Wine's certificate check matches the server's name against the
// certificate's DNS names only, never its IP address.
constexpr char kHost[] = "localhost";
#else
constexpr char kHost[] = "127.0.0.1";
#endif
}  // namespace

std::string NginxServer::address(const std::string& path, int port, bool https) const {
  return (https ? "https" : "http") + std::string("://") + kHost + ":" + std::to_string(port) + prefix_ + "/" + path;
}

std::string NginxServer::url(const std::string& path, bool https) const {
  return address(path, https ? httpsPort_ : httpPort_, https);
}

std::wstring NginxServer::wideUrl(const std::string& path, bool https) const { return utf8ToWide(url(path, https)); }

std::wstring NginxServer::untrustedUrl(const std::string& path) const {
  return utf8ToWide(address(path, untrustedPort_, true));
}

}  // namespace korvan::test
