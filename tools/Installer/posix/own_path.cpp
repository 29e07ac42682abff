#include <unistd.h>

#include "app_state.h"
#include "core/os/text.h"

namespace korvan {

std::wstring ownExecutablePath() {
  char buffer[4096];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return {};
  return utf8ToWide(std::string_view(buffer, static_cast<size_t>(n))).substr(0, 259);
}

}  // namespace korvan
