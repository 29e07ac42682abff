// Files held against other running installers: the lock file that keeps one
// install per folder, and the hold that keeps a temporary archive from being
// swept as a leftover while its job still needs it. The system lets go of
// both when the process ends, however it ends, so a leftover never blocks.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "core/os/unique_handle.h"

namespace korvan {

// The lock file an install holds in its folder; no archive may write it.
inline constexpr wchar_t kInstallLockName[] = L".korvan-install.lock";

class FileLock {
  struct Closer {
    void operator()(intptr_t handle) const { FileLock::closeHandle(handle); }
  };
  static constexpr intptr_t kEmpty = -1;

 public:
  enum class Outcome { Taken, Held, Failed };

  FileLock() = default;
  FileLock(FileLock&& other) noexcept { *this = std::move(other); }
  FileLock& operator=(FileLock&& other) noexcept;
  ~FileLock() { release(); }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;

  // The lock file `path`, created when missing and held exclusively until
  // released, then deleted. Held when another holder (this process or
  // another) has it; Failed when it cannot be opened at all.
  static FileLock lockFile(const std::wstring& path, Outcome* outcome);
  // Keeps deleteUnlessHeld away from the existing file `path` while the
  // object lives. Where the system refuses to delete a file open without
  // delete sharing (Windows), the job's own open handles do that and the
  // hold is empty but taken.
  static FileLock holdFile(const std::wstring& path);

  bool isTaken() const { return taken_; }
  explicit operator bool() const { return isTaken(); }
  // Deletes a lock file, then lets go; nothing when nothing is held.
  void release();

 private:
  static void closeHandle(intptr_t handle);
  UniqueHandle<intptr_t, Closer, kEmpty> handle_;
  std::wstring deleteOnRelease_;
  bool taken_ = false;
};

// Deletes `path` unless a running holder holds it (a FileLock, or on Windows
// any handle open without delete sharing); true when it is gone.
bool deleteUnlessHeld(const std::wstring& path);

}  // namespace korvan
