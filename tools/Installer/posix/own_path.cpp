#include <unistd.h>

#include "app_state.h"
#include "core/os/text.h"

namespace korvan {

std::wstring ownExecutablePath() {
  // readlink cuts silently at the buffer's end: a full buffer is read again larger.
  for (size_t size = 4096; size <= 65536; size *= 2) {
    std::string buffer(size, '\0');
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n <= 0) return {};
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      return utf8ToWide(buffer);
    }
  }
  return {};
}

}  // namespace korvan
