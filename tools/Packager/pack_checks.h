// What korvan-pack checks before it writes a package and when it verifies a
// finished one. The installer's own readers do the work underneath (footer
// reader, zip reader, HTTP client); nothing here reads a format again.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "core/package/package_facts.h"
#include "core/zip/zip_reader.h"

namespace korvan::pack {

enum class Level { Ok, Warning, Error };

// One line of a verification: which check, how it went, and why.
struct Finding {
  std::string check;
  Level level;
  std::string reason;
};
using Findings = std::vector<Finding>;

const char* levelName(Level level);

// Windows refuses to start an executable of 4 GiB or more.
constexpr uint64_t kMaxPackageSize = 4ull << 30;
// Units of text each footer field holds before its terminator.
constexpr size_t kMaxExeNameUnits = std::extent_v<decltype(InstallerFooter::exeName)> - 1;
constexpr size_t kMaxDefaultDirUnits = std::extent_v<decltype(InstallerFooter::defaultDir)> - 1;
constexpr size_t kMaxUrlUnits = std::extent_v<decltype(InstallerFooter::mainUrl)> - 1;
static_assert(std::extent_v<decltype(InstallerFooter::soundUrl)> - 1 == kMaxUrlUnits);

// Empty for a well-formed http(s) URL that fits the footer; otherwise why
// not, as the end of a sentence that starts with the URL's name.
std::string urlProblem(const std::wstring& url);

// Empty when the installer's zip reader opens the archive, it holds at
// least one file and Windows takes every name; otherwise why the installer
// could not use it.
std::string archiveProblem(const std::wstring& zipPath);

struct ArchiveCheck {
  std::string check = "archive";  // the name findings carry
  bool launcher = false;          // the launcher must be at the archive's root
  std::wstring exeName;           // empty: Launcher.exe
  std::wstring installDir;        // the folder proposed to players, for path lengths
  // After each file entry checked.
  std::function<void(uint32_t index, uint32_t count)> progress;
  // When set: by entry index, the SHA-256 of each file entry that
  // decompressed with a good CRC (hashed in the same pass).
  std::vector<std::optional<Sha256Digest>>* digests = nullptr;
};

// Everything the installer will meet when it extracts the archive: it opens,
// every file decompresses with a good CRC (streamed, nothing kept), no name
// that extraction refuses (judged as Windows does, whatever the host), and
// for the game archive its launcher at the root. Names that are one file on
// Windows, and paths too long under `installDir`, are warnings.
void checkArchive(const ZipSource& zip, const ArchiveCheck& what, Findings* out);

// Creates a new file named `stem` + a random part + `suffix` in `folder`
// (empty: the current folder), exclusively; returns its path, or empty when
// none could be made.
std::wstring createFileIn(const std::wstring& folder, const std::wstring& stem,
                         const std::wstring& suffix);

// UTF-8 <-> wide for messages.
std::string u8(const std::wstring& w);

}  // namespace korvan::pack
