#include <windows.h>
#include <shlobj.h>

#include "core/os/file.h"
#include "core/os/unique_handle_win32.h"

namespace korvan {

const wchar_t kPathSeparator = L'\\';

namespace {
HANDLE h(intptr_t v) { return reinterpret_cast<HANDLE>(v); }
}  // namespace

File File::openRead(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  return File(reinterpret_cast<intptr_t>(f));
}

File File::createWrite(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  return File(reinterpret_cast<intptr_t>(f));
}

// CREATE_NEW fails on any existing name, a link included, without opening
// what it points to.
File File::createNew(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  return File(reinterpret_cast<intptr_t>(f));
}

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
  *done = got;
  return ok;
}

bool File::write(const void* buffer, uint32_t count, uint32_t* done) {
  DWORD put = 0;
  const bool ok = isOpen() && WriteFile(h(handle_.get()), buffer, count, &put, nullptr);
  *done = put;
  return ok;
}

bool File::closeHandle(intptr_t handle) {
  openFiles_.fetch_sub(1, std::memory_order_relaxed);
  return closeKeepingLastError(h(handle));
}

bool deleteFile(const std::wstring& path) { return DeleteFileW(path.c_str()) != 0; }

bool createDirectories(const std::wstring& path, bool* created) {
  // One call when the parent exists, the common case; the shell walks the
  // path only when it does not.
  const bool made = CreateDirectoryW(path.c_str(), nullptr) != 0;
  if (made || GetLastError() == ERROR_ALREADY_EXISTS) {
    if (created) *created = made;
    return true;
  }
  const int rc = SHCreateDirectoryExW(nullptr, path.c_str(), nullptr);
  if (created) *created = rc == ERROR_SUCCESS;
  return rc == ERROR_SUCCESS || rc == ERROR_ALREADY_EXISTS || rc == ERROR_FILE_EXISTS;
}

// The attributes of a link are its own: it is not followed.
bool pathExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool isExistingFile(const std::wstring& path) {
  const DWORD attrs = GetFileAttributesW(path.c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool canReplace(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
  }
  CloseHandle(f);
  return true;
}

bool replaceFile(const std::wstring& from, const std::wstring& to) {
  return MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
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
  if (!GetDiskFreeSpaceExW(path.c_str(), &available, nullptr, nullptr)) return false;
  *availableBytes = available.QuadPart;
  return true;
}

bool listFolder(const std::wstring& folder, const std::function<void(const FolderItem&)>& each) {
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileExW((folder + L"\\*").c_str(), FindExInfoBasic, &found,
                                 FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (find == INVALID_HANDLE_VALUE) return false;
  FolderItem item;
  do {
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    item.name = found.cFileName;
    item.regular = !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT);
    item.size = item.regular ? uint64_t{found.nFileSizeHigh} << 32 | found.nFileSizeLow : 0;
    each(item);
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return true;
}

}  // namespace korvan
