// Extracts one archive the way the installer does (progress callback
// attached), for bench/extract/run.sh to time against the usual tools.
// Usage: extract_bench ARCHIVE TARGET_FOLDER
#include <cstdio>
#include <string>

#include "core/text.h"
#include "core/zip_reader.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: extract_bench ARCHIVE TARGET_FOLDER\n");
    return 2;
  }
  uint64_t reported = 0;
  std::wstring error;
  const bool ok = korvan::extractZipToFolder(
      korvan::utf8ToWide(argv[1]), korvan::utf8ToWide(argv[2]),
      [&](const std::wstring& name, uint32_t index, uint32_t count) {
        // What the installer's callback needs: a percent, and the name now and then.
        reported += (index * 95ull) / count + (index % 200 == 0 ? name.size() : 0);
      },
      &error);
  if (!ok) {
    std::fprintf(stderr, "%s\n", korvan::wideToUtf8(error).c_str());
    return 1;
  }
  return reported == ~0ull;  // keeps the callback's work observable
}
