// Debian's nginx serving a folder on 127.0.0.1 over HTTP and HTTPS, with its
// own configuration and a throw-away CA (tests/support/nginx/serve.sh), for
// the tests that need a real server: ranges, validators, TLS, pacing.
// Natively each server is started here. Under Wine the test script starts
// one for the whole run and names it through the environment
// (KORVAN_TEST_NGINX_PORTS "HTTP HTTPS UNTRUSTED", KORVAN_TEST_NGINX_ROOT,
// KORVAN_TEST_NGINX_STATE); each server object then serves a copy of its
// folder under a path of its own, without pacing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace korvan::test {

class NginxServer {
 public:
  // Natively: nginx and openssl are installed. Under Wine: the test script
  // started one.
  static bool available();

  // Serves `root`; `rate` is nginx's limit_rate ("100m"; "0" for none).
  // running() is false when it could not start (the reason is in error()).
  explicit NginxServer(const std::filesystem::path& root, const std::string& rate = "0");
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  bool running() const { return httpPort_ != 0; }
  const std::string& error() const { return error_; }
  // "http://127.0.0.1:<port>/<path>" or the https one ("localhost" under Wine).
  std::string url(const std::string& path, bool https = true) const;
  std::wstring wideUrl(const std::string& path, bool https = true) const;
  // The same file over HTTPS under a certificate from a CA nobody trusts.
  std::wstring untrustedUrl(const std::string& path) const;
  // The folder served: `root` natively, its copy under Wine. Files changed
  // after the start are changed here.
  const std::filesystem::path& root() const { return root_; }
  // The CA that signed the server's certificate (PEM); trusted by no one else.
  std::filesystem::path caFile() const { return state_ / "ca.pem"; }
  // Body bytes sent so far over every request to this server.
  uint64_t bytesServed() const;

 private:
  std::string address(const std::string& path, int port, bool https) const;

  std::filesystem::path state_;
  std::filesystem::path root_;
  std::string prefix_;  // "/<folder>" under Wine, empty natively
  int httpPort_ = 0;
  int httpsPort_ = 0;
  int untrustedPort_ = 0;
  std::string error_;
};

}  // namespace korvan::test
