// One download with the installer's HttpClient, as the download step makes
// it (a progress callback per block): download_bench URL TARGET.
#include <cstdio>
#include <string>

#include "core/http_client.h"
#include "core/text.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: download_bench URL TARGET\n");
    return 2;
  }
  korvan::HttpClient client;
  uint64_t reports = 0;
  std::wstring error;
  const bool ok = client.downloadToFile(
      korvan::utf8ToWide(argv[1]), korvan::utf8ToWide(argv[2]),
      [&](const korvan::DownloadProgressChunk&) { ++reports; }, &error);
  if (!ok) {
    std::fprintf(stderr, "download_bench: %s\n", korvan::wideToUtf8(error).c_str());
    return 1;
  }
  std::printf("%llu reports\n", static_cast<unsigned long long>(reports));
  return 0;
}
