// The few file operations the package, download and extraction code needs,
// with one owner per open file. Win32 and POSIX backends are chosen by CMake.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "core/os/failure_cause.h"
#include "core/os/unique_handle.h"

namespace korvan {

class File {
  // Closing drops the count of open files; a failure to close is reported by
  // close() and ignored when the owner lets go.
  struct Closer {
    void operator()(intptr_t handle) const { File::closeHandle(handle); }
  };
  static constexpr intptr_t kEmpty = -1;  // INVALID_HANDLE_VALUE and fd -1 alike

 public:
  File() = default;

  // Existing file, read access, others may read too.
  static File openRead(const std::wstring& path);
  // New or truncated file, write access; others may read it meanwhile (if
  // they let it be written), nobody else may write or delete it.
  static File createWrite(const std::wstring& path);
  // A file that did not exist, created by this call: fails when anything
  // (a file, a folder, a link) already has the name; links are not followed.
  static File createNew(const std::wstring& path);

  bool isOpen() const { return static_cast<bool>(handle_); }
  explicit operator bool() const { return isOpen(); }

  bool size(uint64_t* out) const;
  // Absolute position from the start of the file.
  bool seek(uint64_t offset);
  // One system read / write; `done` receives the byte count moved.
  bool read(void* buffer, uint32_t count, uint32_t* done);
  bool write(const void* buffer, uint32_t count, uint32_t* done);
  // Loops until all `count` bytes are written or the system refuses.
  bool writeAll(const void* buffer, uint64_t count);
  // False when the system reports a failure (data that may not have reached
  // the disk); the handle is gone either way.
  bool close() { return !handle_ || closeHandle(handle_.release()); }

  // Files open through this class in the process: lets a test see that
  // nothing is left open when an operation has returned.
  static int openCount() { return openFiles_.load(std::memory_order_relaxed); }

 private:
  explicit File(intptr_t handle) : handle_(handle) {
    if (handle_) openFiles_.fetch_add(1, std::memory_order_relaxed);
  }
  // Per platform; keeps the caller's last error (errno) for its report.
  static bool closeHandle(intptr_t handle);
  static std::atomic<int> openFiles_;
  UniqueHandle<intptr_t, Closer, kEmpty> handle_;
};

// Result ignored by every caller; true when the file is gone.
bool deleteFile(const std::wstring& path);
// Creates the folder and its missing parents; an existing folder is fine.
// `created`, when given, tells whether the folder itself is new.
bool createDirectories(const std::wstring& path, bool* created = nullptr);
// True when anything (a file, a folder, a link, dangling or not) has the name.
bool pathExists(const std::wstring& path);
// True for an existing regular file (not a folder).
bool isExistingFile(const std::wstring& path);

// One name in a folder. A link is reported as itself, never followed:
// `regular` is false for it.
struct FolderItem {
  std::wstring name;
  uint64_t size = 0;
  bool regular = false;
  bool folder = false;
};
// Every item directly in `folder` but its subfolders (with `subfolders`,
// those too, "." and ".." aside); false when the folder cannot be read (it
// does not exist).
bool listFolder(const std::wstring& folder, const std::function<void(const FolderItem&)>& each,
                bool subfolders = false);
// Removes `path` when it is an empty folder; true when it is gone.
bool removeEmptyFolder(const std::wstring& path);
// True when nothing is at `path`, or a file this process may write (not a
// folder, not read-only, not held open without sharing).
bool canReplace(const std::wstring& path);
// Moves a complete file over `to`, replacing a file that is there, in one
// step on the same volume.
bool replaceFile(const std::wstring& from, const std::wstring& to);
// `path` made absolute against the current folder ("." and ".." resolved,
// the path need not exist); empty when that fails.
std::wstring absolutePath(const std::wstring& path);

// Bytes available to the user on the volume holding `path`; false when the
// volume does not answer.
using VolumeQuery = std::function<bool(const std::wstring& path, uint64_t* availableBytes)>;
bool availableBytesOnVolume(const std::wstring& path, uint64_t* availableBytes);
// The same for `path` or, when it does not exist yet, its nearest answering
// parent (at most 8 queries); false when none answers.
bool availableBytesNear(const std::wstring& path, const VolumeQuery& query,
                        uint64_t* availableBytes);

// The class of a file operation's refusal from the system's own code
// (GetLastError on Windows, errno elsewhere). Opening, creating, reading,
// writing, moving, listing, making folders and canReplace note a refusal on
// the thread (noteFailureCause); questions (pathExists, sizes, free space)
// and deleteFile, whose result nobody uses, do not.
FailureCause fileFailureCause(int64_t systemCode);
// The cause of a volume without room, as the system would report it.
FailureCause diskFullCause();

// On Windows, absolute paths are handed to the system in their `\\?\` form
// (extendedLengthPath), so names beyond 260 characters work; a create, move
// or delete refused because someone holds the file is tried again for
// about 2 s (fileRetryPauseMs) before it fails.

// The platform's path separator and the file extension of a shortcut.
extern const wchar_t kPathSeparator;

}  // namespace korvan
