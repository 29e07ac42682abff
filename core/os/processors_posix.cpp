/*
 * Counts the processors this process's affinity set allows through sched_getaffinity, with
 * fallbacks.
 */
#include "core/os/processors.h"

#include <sched.h>

#include <thread>

namespace korvan {

unsigned usableProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
  // Affinity unreadable or empty: hardware_concurrency, which may report 0, so 1 stands in.
  const unsigned all = std::thread::hardware_concurrency();
  return all > 0 ? all : 1;
}

}  // namespace korvan
