#include "core/os/processors.h"

#include <windows.h>

#include <thread>

namespace korvan {

unsigned usableProcessors() {
  // The mask covers the process's group: 64 processors at most, more than
  // extraction ever uses.
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    unsigned n = 0;
    for (; process != 0; process &= process - 1) ++n;
    return n;
  }
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1;
}

}  // namespace korvan
