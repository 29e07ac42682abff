#include <windows.h>

#include <cwchar>

#include "core/os/file.h"
#include "core/os/file_rules.h"
#include "core/os/unique_handle_win32.h"

namespace korvan {

const wchar_t kPathSeparator = L'\\';

namespace {

HANDLE h(intptr_t v) { return reinterpret_cast<HANDLE>(v); }

// What the system is given: the long form of an absolute path.
std::wstring sys(const std::wstring& path) { return extendedLengthPath(path); }

// Notes the cause of the refusal just met; the last error stays as it was.
void noteRefusal() {
  const DWORD error = GetLastError();
  noteFailureCause(fileFailureCause(error));
  SetLastError(error);
}

// Runs `call` again while the refusal it meets is one that waiting may end
// (a file held open by a scanner, a delete still pending), for about 2 s;
// `name` is the file whose attributes tell a lasting refusal. The last
// error is the final try's.
template <typename Call>
auto retried(const std::wstring& name, Call call) {
  int waited = 0;
  for (;;) {
    auto result = call();
    if (result) return result;
    const DWORD error = GetLastError();
    const FailureKind kind = fileFailureCause(error).kind;
    bool lasting = false;
    if (kind == FailureKind::AccessDenied) {
      const DWORD attrs = GetFileAttributesW(name.c_str());
      lasting = attrs != INVALID_FILE_ATTRIBUTES && (attrs & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
    }
    const int pause = fileRetryPauseMs(fileRefusal(kind, lasting), waited);
    if (pause == 0) {
      SetLastError(error);
      return result;
    }
    Sleep(static_cast<DWORD>(pause));
    waited += pause;
  }
}

// CreateFileW as a value that converts to false when it failed.
struct Opened {
  HANDLE handle;
  explicit operator bool() const { return handle != INVALID_HANDLE_VALUE; }
};

intptr_t opened(const std::wstring& path, DWORD access, DWORD share, DWORD disposition) {
  const std::wstring name = sys(path);
  const Opened f = retried(name, [&] {
    return Opened{CreateFileW(name.c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr)};
  });
  if (!f) noteRefusal();
  return reinterpret_cast<intptr_t>(f.handle);
}

}  // namespace

FailureCause fileFailureCause(int64_t systemCode) {
  FailureKind kind = FailureKind::Unknown;
  switch (systemCode) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION: kind = FailureKind::FileInUse; break;
    case ERROR_ACCESS_DENIED: kind = FailureKind::AccessDenied; break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: kind = FailureKind::DiskFull; break;
    case ERROR_FILENAME_EXCED_RANGE: kind = FailureKind::PathTooLong; break;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: kind = FailureKind::NotFound; break;
    default: break;
  }
  return {kind, "GetLastError", systemCode};
}

FailureCause diskFullCause() { return fileFailureCause(ERROR_DISK_FULL); }

// Reading is not retried: a scanner shares reading.
File File::openRead(const std::wstring& path) {
  const std::wstring name = sys(path);
  HANDLE f = CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) noteRefusal();
  return File(reinterpret_cast<intptr_t>(f));
}

File File::createWrite(const std::wstring& path) {
  return File(opened(path, GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS));
}

// CREATE_NEW fails on any existing name, a link included, without opening
// what it points to.
File File::createNew(const std::wstring& path) { return File(opened(path, GENERIC_WRITE, 0, CREATE_NEW)); }

bool File::size(uint64_t* out) const {
  LARGE_INTEGER li;
  if (!isOpen() || !GetFileSizeEx(h(handle_.get()), &li)) return false;
  *out = static_cast<uint64_t>(li.QuadPart);
  return true;
}

bool File::seek(uint64_t offset) {
  LARGE_INTEGER li;
  li.QuadPart = static_cast<LONGLONG>(offset);
  return isOpen() && SetFilePointerEx(h(handle_.get()), li, nullptr, FILE_BEGIN);
}

bool File::read(void* buffer, uint32_t count, uint32_t* done) {
  DWORD got = 0;
  const bool ok = isOpen() && ReadFile(h(handle_.get()), buffer, count, &got, nullptr);
  if (!ok && isOpen()) noteRefusal();
  *done = got;
  return ok;
}

bool File::write(const void* buffer, uint32_t count, uint32_t* done) {
  DWORD put = 0;
  const bool ok = isOpen() && WriteFile(h(handle_.get()), buffer, count, &put, nullptr);
  if (!ok && isOpen()) noteRefusal();
  *done = put;
  return ok;
}

bool File::closeHandle(intptr_t handle) {
  openFiles_.fetch_sub(1, std::memory_order_relaxed);
  return closeKeepingLastError(h(handle));
}

bool deleteFile(const std::wstring& path) {
  const std::wstring name = sys(path);
  return retried(name, [&] { return DeleteFileW(name.c_str()) != 0; });
}

// Level by level with CreateDirectoryW: the shell's SHCreateDirectoryExW
// takes no `\\?\` path, so it would stop at 248 characters.
bool createDirectories(const std::wstring& path, bool* created) {
  if (created) *created = false;
  const std::wstring name = sys(path);
  // One call when the parent exists, the common case.
  bool made = CreateDirectoryW(name.c_str(), nullptr) != 0;
  if (!made && GetLastError() == ERROR_PATH_NOT_FOUND) {
    for (size_t i = extendedRootLength(name) + 1; i <= name.size(); ++i) {
      if (i < name.size() && name[i] != L'\\') continue;
      made = CreateDirectoryW(name.substr(0, i).c_str(), nullptr) != 0;
      if (!made && GetLastError() != ERROR_ALREADY_EXISTS) {
        noteRefusal();
        return false;
      }
    }
  }
  if (created) *created = made;
  if (made) return true;
  // ERROR_ALREADY_EXISTS also answers for a file of that name.
  const DWORD error = GetLastError();
  const DWORD attrs = GetFileAttributesW(name.c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) return true;
  SetLastError(error);
  noteRefusal();
  return false;
}

bool removeEmptyFolder(const std::wstring& path) {
  return RemoveDirectoryW(sys(path).c_str()) != 0;
}

// The attributes of a link are its own: it is not followed.
bool pathExists(const std::wstring& path) {
  return GetFileAttributesW(sys(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isExistingFile(const std::wstring& path) {
  const DWORD attrs = GetFileAttributesW(sys(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

// Held by someone else is worth the same wait as a create: the file is
// replaced right after this answer.
bool canReplace(const std::wstring& path) {
  const std::wstring name = sys(path);
  const Opened f = retried(name, [&] {
    return Opened{CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
  });
  if (!f) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    noteRefusal();
    return false;
  }
  CloseHandle(f.handle);
  return true;
}

bool replaceFile(const std::wstring& from, const std::wstring& to) {
  const std::wstring source = sys(from), target = sys(to);
  const bool moved =
      retried(target, [&] { return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING) != 0; });
  if (!moved) noteRefusal();
  return moved;
}

std::wstring absolutePath(const std::wstring& path) {
  if (path.empty()) return {};
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return {};
  std::wstring out(needed, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), needed, out.data(), nullptr);
  if (length == 0 || length >= needed) return {};
  out.resize(length);
  return out;
}

bool availableBytesOnVolume(const std::wstring& path, uint64_t* availableBytes) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(sys(path).c_str(), &available, nullptr, nullptr)) return false;
  *availableBytes = available.QuadPart;
  return true;
}

bool listFolder(const std::wstring& folder, const std::function<void(const FolderItem&)>& each,
                bool subfolders) {
  WIN32_FIND_DATAW found;
  std::wstring pattern = sys(folder);
  if (pattern.empty() || pattern.back() != L'\\') pattern += L'\\';
  pattern += L'*';
  HANDLE find = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found,
                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) {
    noteRefusal();
    return false;
  }
  FolderItem item;
  do {
    item.folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (item.folder && (!subfolders || std::wcscmp(found.cFileName, L".") == 0 ||
                        std::wcscmp(found.cFileName, L"..") == 0))
      continue;
    item.name = found.cFileName;
    item.regular = !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    item.size = item.regular ? uint64_t{found.nFileSizeHigh} << 32 | found.nFileSizeLow : 0;
    each(item);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return true;
}

}  // namespace korvan
