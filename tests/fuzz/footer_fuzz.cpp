// Arbitrary bytes as the tail of a package: decoding and reading never crash,
// and whatever decodes has terminated text fields.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/installer_footer.h"
#include "core/text.h"

using namespace korvan;

namespace {
std::wstring scratchPath() {
  static const std::wstring path = [] {
    const char* dir = std::getenv("KORVAN_FUZZ_DIR");
    std::string p = std::string(dir ? dir : "/tmp") + "/korvan-footer-fuzz-" + std::to_string(getpid());
    return utf8ToWide(p);
  }();
  return path;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstallerFooter f;
  if (size >= kFooterSize && decodeFooter(data + size - kFooterSize, &f)) {
    if (f.exeName[63] != 0 || f.defaultDir[259] != 0 || f.mainUrl[511] != 0 || f.soundUrl[511] != 0)
      std::abort();
    (void)footerText(f.exeName);
    (void)footerText(f.mainUrl);
    (void)encodeFooter(f);
  }
  // The file path: size checks, positioning and the signed-package search.
  const std::wstring path = scratchPath();
  {
    File out = File::createWrite(path);
    if (!out.writeAll(data, size)) std::abort();
  }
  InstallerFooter g;
  if (readFooter(path, &g) && (g.exeName[63] != 0 || g.soundUrl[511] != 0)) std::abort();
  return 0;
}
