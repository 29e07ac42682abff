#include <windows.h>

#include "core/os/file.h"
#include "core/os/file_lock.h"
#include "core/os/file_rules.h"

namespace korvan {

namespace {
HANDLE h(intptr_t v) { return reinterpret_cast<HANDLE>(v); }
}  // namespace

void FileLock::closeHandle(intptr_t handle) { CloseHandle(h(handle)); }

// The lock file goes with its handle (delete on close), also when the
// process is killed.
void FileLock::release() {
  taken_ = false;
  deleteOnRelease_.clear();
  handle_.reset();
}

// No sharing: any other open of the name fails while it is held.
// Held is an answer, not a refusal to wait out: the holder is another install.
FileLock FileLock::lockFile(const std::wstring& path, Outcome* outcome) {
  HANDLE f = CreateFileW(extendedLengthPath(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    *outcome = error == ERROR_SHARING_VIOLATION ? Outcome::Held : Outcome::Failed;
    if (*outcome == Outcome::Failed) noteFailureCause(fileFailureCause(error));
    return {};
  }
  *outcome = Outcome::Taken;
  FileLock out;
  out.handle_.reset(reinterpret_cast<intptr_t>(f));
  out.taken_ = true;
  return out;
}

// The download and the extraction open the archive without delete sharing,
// which is what keeps another installer's sweep off it.
FileLock FileLock::holdFile(const std::wstring&) {
  FileLock out;
  out.taken_ = true;
  return out;
}

// Not waited for: a held file is one to leave alone.
bool deleteUnlessHeld(const std::wstring& path) { return DeleteFileW(extendedLengthPath(path).c_str()) != 0; }

}  // namespace korvan
