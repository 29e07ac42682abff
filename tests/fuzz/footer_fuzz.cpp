// Arbitrary bytes as the tail of a package: decoding and reading never crash,
// decoding is stable (what decodes, encoded and decoded again, is the same
// record), encoding gives back the decoded bytes but for the terminators
// the decoder stores, and the file reader agrees with the decoder on a plain
// tail.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/package/installer_footer.h"
#include "core/os/text.h"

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

// The record has no padding, so equal records are equal bytes.
static_assert(sizeof(InstallerFooter) == kFooterSize);
bool same(const InstallerFooter& a, const InstallerFooter& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// Decoding `f`'s encoding yields `f` again, field by field.
void expectStable(const InstallerFooter& f, const char* what) {
  const FooterBytes once = encodeFooter(f);
  InstallerFooter again;
  check(decodeFooter(once.data(), &again), what);
  check(same(again, f), what);
}

// The last code unit of each text field, which decoding sets to NUL.
constexpr size_t kTerminators[] = {24 + 126, 152 + 518, 672 + 1022, 1704 + 1022};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  InstallerFooter decoded;
  const bool tailDecodes = size >= kFooterSize && decodeFooter(data + size - kFooterSize, &decoded);
  if (tailDecodes) {
    expectStable(decoded, "decode, encode, decode");
    FooterBytes tail;
    std::memcpy(tail.data(), data + size - kFooterSize, kFooterSize);
    for (const size_t at : kTerminators) tail[at] = tail[at + 1] = 0;
    check(encodeFooter(decoded) == tail, "encoding gives back the decoded bytes");
  }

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
    check(same(read, decoded), "the reader returns the tail's record");
  }
  return 0;
}
