// One online install of the archive at URL into DIR, run by the install job
// to its final result, with the reports drained as the window drains them.
//   stream_bench URL DIR [--temp FOLDER] [--size BYTES] [--sample-ms N] [--trace 1]
// --trace prints each status and log line to stderr with its time, to see
// where an install spends it. --temp points the job's temporary folder at
// FOLDER; a sampler lists it every N ms (20) for the largest file in it.
// Prints one JSON line: elapsed_s (start to final result), cpu_s,
// peak_rss_bytes, temp_peak_bytes, ok.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#include "ui_queue.h"
#endif

#include "app_state.h"
#include "core/os/text.h"
#include "core/package/installer_footer.h"
#include "install_job.h"
#include "notifications.h"
#include "ui_routing.h"

using namespace korvan;

namespace {

// Largest regular file anywhere under `folder` now (files come and go while
// it is listed: errors only end the listing early).
uint64_t largestFileIn(const std::filesystem::path& folder) {
  uint64_t largest = 0;
  std::error_code ec;
  std::filesystem::recursive_directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code sizeError;
    if (!it->is_regular_file(sizeError)) continue;
    const uint64_t size = it->file_size(sizeError);
    if (!sizeError && size > largest) largest = size;
  }
  return largest;
}

bool tracing = false;
const auto started = std::chrono::steady_clock::now();

void trace(unsigned message, uintptr_t wParam, intptr_t lParam) {
  if (!tracing || message != WM_APP_LOG_OR_STATUS || !lParam) return;
  const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::fprintf(stderr, "%8.3f %s %s\n", t, wParam ? "status" : "log   ",
               wideToUtf8(reinterpret_cast<const Message*>(lParam)->text()).c_str());
}

struct Usage {
  double cpuSeconds = 0;
  uint64_t peakRss = 0;
};

#ifdef _WIN32
void pointTempAt(const std::string& folder) {
  const std::wstring w = utf8ToWide(folder);
  SetEnvironmentVariableW(L"TMP", w.c_str());
  SetEnvironmentVariableW(L"TEMP", w.c_str());
}

Usage usage() {
  Usage u;
  FILETIME created, exited, kernel, user;
  if (GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) {
    auto ticks = [](const FILETIME& t) {
      return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
    };
    u.cpuSeconds = static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
  }
  PROCESS_MEMORY_COUNTERS counters{};
  if (GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
    u.peakRss = counters.PeakWorkingSetSize;
  return u;
}

// A message-only window stands for the main window; its loop runs until the
// final result and frees each payload as the window procedure does.
bool resultOk = false;
bool resultIn = false;

LRESULT CALLBACK receive(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_APP_DONE) {
    resultOk = lParam && reinterpret_cast<InstallResult*>(lParam)->ok;
    resultIn = true;
  }
  if (msg == WM_APP_DONE || msg == WM_APP_LOG_OR_STATUS || msg == WM_APP_PROGRESS) {
    trace(msg, wParam, lParam);
    freeUiPayload(msg, lParam);
    return 0;
  }
  return DefWindowProcW(hwnd, msg, wParam, lParam);
}

bool runToResult(const InstallRequest& request) {
  WNDCLASSW wc{};
  wc.lpfnWndProc = receive;
  wc.hInstance = GetModuleHandleW(nullptr);
  wc.lpszClassName = L"KorvanStreamBench";
  RegisterClassW(&wc);
  HWND window = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                wc.hInstance, nullptr);
  appState().mainWindow = window;
  startInstallJob(request);
  MSG msg;
  while (!resultIn && GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return resultOk;
}
#else
void pointTempAt(const std::string& folder) { setenv("TMPDIR", folder.c_str(), 1); }

Usage usage() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);
  Usage u;
  u.cpuSeconds = static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
                 static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
  // ru_maxrss survives exec, so it may be the starting process's peak;
  // VmHWM is this program's own.
  u.peakRss = static_cast<uint64_t>(r.ru_maxrss) * 1024;  // KiB on Linux
  if (FILE* status = std::fopen("/proc/self/status", "r")) {
    char line[256];
    unsigned long long kib = 0;
    while (std::fgets(line, sizeof line, status))
      if (std::sscanf(line, "VmHWM: %llu kB", &kib) == 1) u.peakRss = kib * 1024;
    std::fclose(status);
  }
  return u;
}

bool runToResult(const InstallRequest& request) {
  UiQueue queue;
  appState().mainWindow = &queue;
  startInstallJob(request);
  for (;;) {
    PostedMessage m;
    if (!queue.waitPop(&m, std::chrono::minutes(10))) return false;
    trace(m.message, m.wParam, m.lParam);
    const bool done = m.message == WM_APP_DONE;
    const bool ok = done && reinterpret_cast<InstallResult*>(m.lParam)->ok;
    freeUiPayload(m.message, m.lParam);
    if (done) return ok;
  }
}
#endif

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: stream_bench URL DIR [--temp FOLDER] [--size BYTES] [--sample-ms N] [--trace 1]\n");
    return 2;
  }
  std::string temp;
  uint64_t size = 0;
  long sampleMs = 20;
  for (int i = 3; i + 1 < argc; i += 2) {
    if (!std::strcmp(argv[i], "--temp")) temp = argv[i + 1];
    else if (!std::strcmp(argv[i], "--size")) size = std::strtoull(argv[i + 1], nullptr, 10);
    else if (!std::strcmp(argv[i], "--sample-ms")) sampleMs = std::atol(argv[i + 1]);
    else if (!std::strcmp(argv[i], "--trace")) tracing = std::atoi(argv[i + 1]) != 0;
  }
  if (!temp.empty()) pointTempAt(temp);

  appState().mode = InstallMode::Online;
  InstallerFooter& f = appState().footer;
  f.kind = 1;
  setFooterText(f.mainUrl, utf8ToWide(argv[1]));
  f.mainSizeBytes = size;

  std::atomic<bool> running{true};
  std::atomic<uint64_t> tempPeak{0};
  std::thread sampler;
  if (!temp.empty())
    sampler = std::thread([&] {
      const std::filesystem::path folder(utf8ToWide(temp));
      while (running.load()) {
        const uint64_t now = largestFileIn(folder);
        if (now > tempPeak.load()) tempPeak.store(now);
        std::this_thread::sleep_for(std::chrono::milliseconds(sampleMs));
      }
    });

  const auto start = std::chrono::steady_clock::now();
  const bool ok = runToResult({utf8ToWide(argv[2]), false});
  const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  running.store(false);
  if (sampler.joinable()) sampler.join();
  const Usage u = usage();
  std::printf("{\"elapsed_s\": %.6f, \"cpu_s\": %.6f, \"peak_rss_bytes\": %llu, \"temp_peak_bytes\": %llu, "
              "\"ok\": %s}\n",
              elapsed, u.cpuSeconds, static_cast<unsigned long long>(u.peakRss),
              static_cast<unsigned long long>(tempPeak.load()), ok ? "true" : "false");
  return ok ? 0 : 1;
}
