// One download with the installer's HttpClient, as the download step makes
// it (a progress callback per block): download_bench URL TARGET. A broken
// download resumes at once here (no waits between resumes), so that its
// time compares with an undisturbed one.
#include <cstdio>
#include <string>

#include "core/http/http_client.h"
#include "core/os/text.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: download_bench URL TARGET\n");
    return 2;
  }
  korvan::HttpTimeouts timeouts;
  timeouts.resumeBackoff = std::chrono::milliseconds(0);
  korvan::HttpClient client(timeouts);
  uint64_t reports = 0;
  korvan::Failure error;
  const bool ok = client.downloadToFile(
      korvan::utf8ToWide(argv[1]), korvan::utf8ToWide(argv[2]),
      [&](const korvan::DownloadProgressChunk&) { ++reports; }, &error, {},
      [](const korvan::Message& line) {
        std::fprintf(stderr, "%s\n", korvan::wideToUtf8(line.text()).c_str());
      });
  if (!ok) {
    std::fprintf(stderr, "download_bench: %s\n", korvan::wideToUtf8(error.text()).c_str());
    return 1;
  }
  std::printf("%llu reports\n", static_cast<unsigned long long>(reports));
  return 0;
}
