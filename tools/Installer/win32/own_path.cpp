#include <windows.h>

#include "app_state.h"

namespace korvan {

std::wstring ownExecutablePath() {
  wchar_t buffer[260] = {};
  GetModuleFileNameW(nullptr, buffer, 260);
  return buffer;
}

}  // namespace korvan
