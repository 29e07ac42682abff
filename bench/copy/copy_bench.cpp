// Copies the archive embedded in a package out to a file, as the offline
// install does: readFooter, then copyEmbeddedZip.
#include <cstdio>

#include "core/package/installer_footer.h"
#include "core/os/text.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: copy_bench PACKAGE DEST\n");
    return 2;
  }
  using namespace korvan;
  const std::wstring package = utf8ToWide(argv[1]);
  InstallerFooter footer;
  if (!readFooter(package, &footer)) {
    std::fprintf(stderr, "no footer\n");
    return 1;
  }
  std::wstring err;
  if (!copyEmbeddedZip(package, footer, utf8ToWide(argv[2]), &err)) {
    std::fprintf(stderr, "%s\n", wideToUtf8(err).c_str());
    return 1;
  }
  return 0;
}
