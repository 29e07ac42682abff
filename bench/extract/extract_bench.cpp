// Extracts one archive the way the installer does (progress callback
// attached), for bench/extract/run.sh to time against the usual tools.
// Usage: extract_bench [--package | --at OFFSET] [--workers N] [--close-delay-ms MS]
//                      SOURCE TARGET_FOLDER
//   --package          SOURCE is a package: its embedded archive is extracted
//                      in place, as an offline install does
//   --workers N        threads that take whole entries (0 or 1: all on the
//                      calling thread)
//   --close-delay-ms   sleeps before each close: a model of a costly close
//                      (a scanner that reads the file as it closes)
//   --at OFFSET        the archive starts OFFSET bytes into SOURCE and runs to
//                      its end (read as a window, as a package's archive is)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "core/os/file.h"
#include "core/package/installer_footer.h"
#include "core/os/text.h"
#include "core/zip/zip_reader.h"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: extract_bench [--package | --at OFFSET] [--workers N] "
               "[--close-delay-ms MS] ARCHIVE|PACKAGE TARGET_FOLDER\n");
  return 2;
}

bool parseCount(const char* text, unsigned long* out) {
  char* end = nullptr;
  const unsigned long value = std::strtoul(text, &end, 10);
  if (*text < '0' || *text > '9' || *end != '\0' || value > 1000000) return false;
  *out = value;
  return true;
}

bool parseOffset(const char* text, uint64_t* out) {
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (*text < '0' || *text > '9' || *end != '\0') return false;
  *out = value;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bool package = false;
  uint64_t at = 0;
  korvan::ExtractOptions options;
  unsigned long closeDelayMs = 0;
  const char* positional[2] = {};
  int count = 0;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    unsigned long value = 0;
    if (std::strcmp(arg, "--package") == 0) {
      package = true;
    } else if (std::strcmp(arg, "--at") == 0 && i + 1 < argc && parseOffset(argv[i + 1], &at)) {
      ++i;
    } else if (std::strcmp(arg, "--workers") == 0 && i + 1 < argc &&
               parseCount(argv[i + 1], &value)) {
      options.workers = static_cast<unsigned>(value);
      ++i;
    } else if (std::strcmp(arg, "--close-delay-ms") == 0 && i + 1 < argc &&
               parseCount(argv[i + 1], &value)) {
      closeDelayMs = value;
      ++i;
    } else if (arg[0] == '-' && arg[1] == '-') {
      return usage();
    } else if (count < 2) {
      positional[count++] = arg;
    } else {
      return usage();
    }
  }
  if (count != 2) return usage();
  if (closeDelayMs > 0) {
    options.beforeClose = [closeDelayMs](const std::wstring&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(closeDelayMs));
      return true;
    };
  }

  const std::wstring source = korvan::utf8ToWide(positional[0]);
  korvan::ZipSource zip(source, at, korvan::ZipSource::kToEnd);
  if (package) {
    korvan::InstallerFooter footer;
    if (!korvan::readFooter(source, &footer)) {
      std::fprintf(stderr, "no footer\n");
      return 1;
    }
    zip = korvan::ZipSource(source, footer.zipOffset, footer.zipSize);
  }

  uint64_t reported = 0;
  korvan::Failure error;
  const bool ok = korvan::extractZipToFolder(
      zip, korvan::utf8ToWide(positional[1]),
      [&](const std::wstring& name, uint32_t index, uint32_t total) {
        // What the installer's callback needs: a percent, and the name now and then.
        reported += (index * 95ull) / total + (index % 200 == 0 ? name.size() : 0);
      },
      &error, korvan::availableBytesOnVolume, options);
  if (!ok) {
    std::fprintf(stderr, "%s\n", korvan::wideToUtf8(error.text()).c_str());
    return 1;
  }
  return reported == ~0ull;  // keeps the callback's work observable
}
