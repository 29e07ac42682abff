// Under Wine the test script runs nginx for the whole test run (see
// scripts/test) and names it in the environment; each server object serves
// a copy of its folder in a subfolder of its own and counts the bytes sent
// for that subfolder only.
#include "tests/support/nginx_server.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace korvan::test {

namespace {

std::wstring environment(const wchar_t* name) {
  const wchar_t* value = _wgetenv(name);
  return value ? value : L"";
}

std::atomic<int> made{0};

}  // namespace

bool NginxServer::available() {
  return !environment(L"KORVAN_TEST_NGINX_PORTS").empty() && !environment(L"KORVAN_TEST_NGINX_ROOT").empty() &&
         !environment(L"KORVAN_TEST_NGINX_STATE").empty();
}

NginxServer::NginxServer(const std::filesystem::path& root, const std::string& rate) {
  if (!available()) {
    error_ = "no nginx: the test script sets KORVAN_TEST_NGINX_PORTS, _ROOT and _STATE";
    return;
  }
  // Pacing would take a server of its own; the shared one sends at full speed.
  (void)rate;
  state_ = environment(L"KORVAN_TEST_NGINX_STATE");
  const std::string folder = "t" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(made++);
  root_ = std::filesystem::path(environment(L"KORVAN_TEST_NGINX_ROOT")) / folder;
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
  std::filesystem::create_directories(root_, ec);
  if (!ec) std::filesystem::copy(root, root_, std::filesystem::copy_options::recursive, ec);
  if (ec) {
    error_ = "cannot copy the served folder: " + ec.message();
    return;
  }
  prefix_ = "/" + folder;
  std::wistringstream ports(environment(L"KORVAN_TEST_NGINX_PORTS"));
  if (!(ports >> httpPort_ >> httpsPort_ >> untrustedPort_)) {
    error_ = "KORVAN_TEST_NGINX_PORTS is not three ports";
    httpPort_ = httpsPort_ = untrustedPort_ = 0;
  }
}

NginxServer::~NginxServer() {
  if (prefix_.empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

uint64_t NginxServer::bytesServed() const {
  // Lines of "status bytes uri range" (serve.sh's log format).
  std::ifstream log(state_ / "access.log");
  uint64_t total = 0;
  std::string line;
  while (std::getline(log, line)) {
    std::istringstream fields(line);
    std::string status, uri;
    uint64_t bytes = 0;
    if (fields >> status >> bytes >> uri && uri.rfind(prefix_ + "/", 0) == 0) total += bytes;
  }
  return total;
}

}  // namespace korvan::test
