// Arbitrary bytes as an archive: opening, reading names and extracting never
// crash or leak, every failure says why, progress indexes only rise, and
// nothing lands outside the target folder.
#include <unistd.h>
#include <zip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/os/file.h"
#include "core/os/text.h"
#include "core/zip/zip_reader.h"

namespace fs = std::filesystem;
using namespace korvan;

namespace {

// Beyond this many declared bytes an input only gets opened and listed: a
// few KiB of deflate can claim gigabytes, which would measure the disk.
constexpr uint64_t kMaxDeclared = 64u << 20;

// <work>/zip_fuzz-<pid>/ holds the archive and a/b/target: names that climb
// out with ".." land inside this folder, where the check below finds them.
struct Sandbox {
  fs::path root, zip, target;
  std::wstring zipW, targetW;
};

const Sandbox& sandbox() {
  static const Sandbox s = [] {
    const char* dir = std::getenv("KORVAN_FUZZ_DIR");
    Sandbox b;
    b.root = fs::path(dir ? dir : "/tmp") / ("zip_fuzz-" + std::to_string(getpid()));
    b.zip = b.root / "archive.zip";
    b.target = b.root / "a" / "b" / "target";
    fs::create_directories(b.target.parent_path());
    b.zipW = utf8ToWide(b.zip.string());
    b.targetW = utf8ToWide(b.target.string());
    return b;
  }();
  return s;
}

bool isInside(const fs::path& p, const fs::path& folder) {
  const std::string a = p.string(), b = folder.string() + "/";
  return a.compare(0, b.size(), b) == 0;
}

void checkAndClean(const Sandbox& s) {
  for (const auto& e : fs::recursive_directory_iterator(s.root)) {
    const fs::path& p = e.path();
    if (p == s.zip || p == s.root / "a" || p == s.root / "a" / "b" || p == s.target) continue;
    if (isInside(p, s.target) && !e.is_symlink()) continue;
    std::fprintf(stderr, "written outside the target folder, or a link: %s\n", p.c_str());
    std::abort();
  }
  fs::remove_all(s.target);
}

uint64_t declaredBytes(const fs::path& zipPath) {
  zip_t* za = zip_open(zipPath.c_str(), ZIP_RDONLY, nullptr);
  if (!za) return 0;
  uint64_t total = 0;
  const zip_int64_t n = zip_get_num_entries(za, 0);
  for (zip_int64_t i = 0; i < n && total <= kMaxDeclared; ++i) {
    zip_stat_t st;
    if (zip_stat_index(za, i, 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE)) total += st.size;
  }
  zip_discard(za);
  return total;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Sandbox& s = sandbox();
  {
    File out = File::createWrite(s.zipW);
    if (!out.writeAll(data, size)) std::abort();
  }
  ZipReader reader;
  if (reader.open(s.zipW, nullptr)) {
    const uint32_t count = reader.entryCount();
    for (uint32_t i = 0; i < count && i < 256; ++i) (void)reader.entryName(i);
    reader.close();
  }
  if (declaredBytes(s.zip) <= kMaxDeclared) {
    bool first = true;
    uint32_t last = 0;
    Failure error;
    const bool ok = extractZipToFolder(
        s.zipW, s.targetW,
        [&](const std::wstring& name, uint32_t index, uint32_t count) {
          if (name.empty() || index >= count || (!first && index <= last)) std::abort();
          first = false;
          last = index;
        },
        &error);
    if (!ok && error.empty()) std::abort();
  }
  checkAndClean(s);
  return 0;
}
