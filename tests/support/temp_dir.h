// A throw-away folder per test, removed with everything in it.
#pragma once

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/os/text.h"

namespace korvan::test {

inline std::filesystem::path fsPath(const std::wstring& w) {
  const std::string s = wideToUtf8(w);
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

inline std::wstring widePath(const std::filesystem::path& p) {
  const std::u8string s = p.u8string();
  return utf8ToWide(std::string(s.begin(), s.end()));
}

class TempDir {
 public:
  TempDir() {
    static std::atomic<int> counter{0};
    auto base = std::filesystem::temp_directory_path();
    for (int i = 0;; ++i) {
      path_ = base / ("korvan-test-" + std::to_string(reinterpret_cast<uintptr_t>(this) & 0xFFFFFF) +
                      "-" + std::to_string(counter++) + "-" + std::to_string(i));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Wide path of a file inside, with the platform's separator.
  std::wstring file(const std::string& name) const { return widePath(path_ / name); }
  std::wstring wide() const { return widePath(path_); }

 private:
  std::filesystem::path path_;
};

inline void writeBytes(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
inline void writeBytes(const std::wstring& p, const std::string& bytes) {
  writeBytes(fsPath(p), bytes);
}

inline std::string readBytes(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}
inline std::string readBytes(const std::wstring& p) { return readBytes(fsPath(p)); }

inline bool exists(const std::wstring& p) { return std::filesystem::exists(fsPath(p)); }

// Deterministic bytes that no compressor shrinks much.
inline std::string noiseBytes(size_t n, uint32_t seed = 1) {
  std::string s(n, '\0');
  uint32_t x = seed * 2654435761u + 1;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

// A device that accepts opening for writing but no bytes: Linux's /dev/full,
// reached from Wine through its Z: drive. Empty where there is none.
// Never hand it to code that deletes its output on failure: pass
// fullDiskLink() instead.
inline std::wstring fullDiskDevice() {
  for (const wchar_t* candidate : {L"/dev/full", L"Z:\\dev\\full"}) {
    std::error_code ec;
    if (std::filesystem::exists(fsPath(candidate), ec)) return candidate;
  }
  return {};
}

// A symbolic link to /dev/full inside `dir`, so that deleting the "output"
// removes only the link. Empty where links to it cannot be made (Wine).
inline std::wstring fullDiskLink(const TempDir& dir) {
  std::error_code ec;
  if (!std::filesystem::exists("/dev/full", ec)) return {};
  const auto link = dir.path() / "full-disk.bin";
  std::filesystem::create_symlink("/dev/full", link, ec);
  return ec ? std::wstring() : widePath(link);
}

}  // namespace korvan::test
