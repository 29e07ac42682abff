// One whole installation from a package, the reports drained as the window
// would drain them (each turned into the page event it becomes, serialised).
//   install_bench PACKAGE DIR [--wants-sound] [--ui-delay-us N]
//   install_bench --extract-only ZIP DIR   (the bare extraction, for comparison)
// Prints the reports counted and the queue's high-water mark on stderr.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "app_state.h"
#include "bridge.h"
#include "core/os/text.h"
#include "core/zip/zip_reader.h"
#include "install_job.h"
#include "notifications.h"
#include "ui_queue.h"
#include "ui_routing.h"

using namespace korvan;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: install_bench PACKAGE DIR [--wants-sound] [--ui-delay-us N]\n");
    return 2;
  }
  if (!std::strcmp(argv[1], "--extract-only") && argc == 4) {
    Failure err;
    if (extractZipToFolder(utf8ToWide(argv[2]), utf8ToWide(argv[3]), {}, &err)) return 0;
    std::fprintf(stderr, "%s\n", wideToUtf8(err.text()).c_str());
    return 1;
  }
  bool wantsSound = false;
  long delayUs = 0;
  for (int i = 3; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--wants-sound")) wantsSound = true;
    else if (!std::strcmp(argv[i], "--ui-delay-us") && i + 1 < argc) delayUs = std::atol(argv[++i]);
  }
  UiQueue queue;
  loadAppStateFrom(utf8ToWide(argv[1]));
  if (appState().mode == InstallMode::Unconfigured) {
    std::fprintf(stderr, "no footer in %s\n", argv[1]);
    return 2;
  }
  appState().mainWindow = &queue;
  startInstallJob({utf8ToWide(argv[2]), wantsSound});

  size_t reports = 0, bytes = 0;
  bool ok = false;
  for (;;) {
    PostedMessage m;
    if (!queue.waitPop(&m, std::chrono::minutes(10))) return 3;
    ++reports;
    const UiRoute r = routeUiEvent(m.message, m.wParam, m.lParam, true);
    if (r.kind == UiRoute::PageEvent)
      bytes += serializeMessage({{"type", "event"}, {"name", r.eventName}, {"payload", r.payload}}).size();
    const bool done = m.message == WM_APP_DONE;
    if (done) ok = reinterpret_cast<InstallResult*>(m.lParam)->ok;
    freeUiPayload(m.message, m.lParam);
    if (done) break;
    if (delayUs) std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
  }
  std::fprintf(stderr, "reports %zu, event bytes %zu, queue high-water %zu, %s\n", reports, bytes,
               queue.highWater(), ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
