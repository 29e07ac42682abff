/*
 * Starts, queries and stops an nginx server through the serve.sh script in the source tree, which
 * is run by the shell with its start, served and stop subcommands. The start command's output must
 * hold three port numbers (http, https, untrusted); otherwise its whole output is kept in error_
 * and the ports stay 0. Each server gets its own state folder, which the destructor removes after
 * stopping.
 */
#include "tests/support/nginx_server.h"

#include <unistd.h>

#include <cstdio>
#include <sstream>

#include "core/os/text.h"

namespace korvan::test {

namespace {
const std::filesystem::path kScript = std::filesystem::path(KORVAN_SOURCE_DIR) / "tests/support/nginx/serve.sh";

std::string shellQuoted(const std::filesystem::path& p) {
  std::string out = "'";
  // Single quotes are closed, escaped and reopened: it's → 'it'\''s'.
  for (char c : p.string()) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// The command's standard output, or nullopt-like empty with ok=false.
bool run(const std::string& command, std::string* out) {
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return false;
  char buf[256];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, pipe)) > 0) out->append(buf, n);
  // Success means an exit status of 0; the output read so far is appended either way.
  return pclose(pipe) == 0;
}
}  // namespace

bool NginxServer::available() {
  return access("/usr/sbin/nginx", X_OK) == 0 && access("/usr/bin/openssl", X_OK) == 0;
}

NginxServer::NginxServer(const std::filesystem::path& root, const std::string& rate) : root_(root) {
  // The process id and the object's address keep two servers' state folders apart.
  state_ = std::filesystem::temp_directory_path() /
           ("korvan-nginx-" + std::to_string(getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)));
  std::filesystem::create_directories(state_);
  std::string out;
  if (!run(shellQuoted(kScript) + " start " + shellQuoted(state_) + " " + shellQuoted(root) + " " + shellQuoted(rate) + " 2>&1",
           &out)) {
    error_ = out;
    return;
  }
  std::istringstream ports(out);
  // The ports are read whitespace-separated; a missing or non-numeric one resets all three to 0.
  if (!(ports >> httpPort_ >> httpsPort_ >> untrustedPort_)) {
    error_ = out;
    httpPort_ = httpsPort_ = untrustedPort_ = 0;
  }
}

NginxServer::~NginxServer() {
  std::string ignored;
  run(shellQuoted(kScript) + " stop " + shellQuoted(state_) + " 2>&1", &ignored);
  std::error_code ec;
  std::filesystem::remove_all(state_, ec);
}

uint64_t NginxServer::bytesServed() const {
  std::string out;
  run(shellQuoted(kScript) + " served " + shellQuoted(state_), &out);
  // Output that is not a number, as after a failed command, gives 0.
  return std::strtoull(out.c_str(), nullptr, 10);
}

}  // namespace korvan::test
