// Arbitrary bytes as the tail of a package: decoding and reading never crash,
// decoding is stable (what decodes, encoded and decoded again, is the same
// record), and the file reader agrees with the decoder on a plain tail.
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

void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "property broken: %s\n", what);
  std::abort();
}

// Decoding `f`'s encoding yields `f` again (compared as encoded bytes).
void expectStable(const InstallerFooter& f, const char* what) {
  const FooterBytes once = encodeFooter(f);
  InstallerFooter again;
  check(decodeFooter(once.data(), &again), what);
  check(encodeFooter(again) == once, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstallerFooter decoded;
  const bool tailDecodes = size >= kFooterSize && decodeFooter(data + size - kFooterSize, &decoded);
  if (tailDecodes) expectStable(decoded, "decode, encode, decode");

  // The file path: size checks, positioning and the signed-package search.
  const std::wstring path = scratchPath();
  {
    File out = File::createWrite(path);
    check(out.writeAll(data, size), "scratch file written");
  }
  InstallerFooter read;
  const bool found = readFooter(path, &read);
  if (found) expectStable(read, "read, encode, decode");
  if (tailDecodes) {
    check(found, "a tail that decodes is read");
    check(encodeFooter(read) == encodeFooter(decoded), "the reader returns the tail's record");
  }
  return 0;
}
