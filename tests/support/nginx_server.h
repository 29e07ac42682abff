// Debian's nginx serving a folder on 127.0.0.1 over HTTP and HTTPS, with its
// own configuration and a throw-away CA (tests/support/nginx/serve.sh), for
// the tests that need a real server: ranges, validators, TLS, pacing.
// Native only; under Wine the test script starts it and the tests read its
// ports from the environment.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace korvan::test {

class NginxServer {
 public:
  // nginx and openssl are installed.
  static bool available();

  // Serves `root`; `rate` is nginx's limit_rate ("100m"; "0" for none).
  // running() is false when it could not start (the reason is in error()).
  explicit NginxServer(const std::filesystem::path& root, const std::string& rate = "0");
  ~NginxServer();
  NginxServer(const NginxServer&) = delete;
  NginxServer& operator=(const NginxServer&) = delete;

  bool running() const { return httpPort_ != 0; }
  const std::string& error() const { return error_; }
  // "http://127.0.0.1:<port>/<path>" or the https one.
  std::string url(const std::string& path, bool https = true) const;
  std::wstring wideUrl(const std::string& path, bool https = true) const;
  // The CA that signed the server's certificate (PEM); trusted by no one else.
  std::filesystem::path caFile() const { return state_ / "ca.pem"; }
  // Body bytes sent so far over every request.
  uint64_t bytesServed() const;

 private:
  std::filesystem::path state_;
  int httpPort_ = 0;
  int httpsPort_ = 0;
  std::string error_;
};

}  // namespace korvan::test
