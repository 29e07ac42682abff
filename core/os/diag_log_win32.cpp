#include <windows.h>

#include "core/os/diag_log_platform.h"
#include "core/os/unique_handle_win32.h"

namespace korvan::diag {

intptr_t openLog(const std::wstring& path) {
  const KeepLastError keep;
  // Shared every way: support may copy the log while the installer runs,
  // and the next instance rotates it even then. CREATE_NEW with the reparse
  // flag: a name planted there must not lead the log anywhere else.
  const HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  return file == INVALID_HANDLE_VALUE ? kNoLog : reinterpret_cast<intptr_t>(file);
}

bool writeLog(intptr_t log, const char* data, size_t size) {
  const KeepLastError keep;
  DWORD done = 0;
  return WriteFile(reinterpret_cast<HANDLE>(log), data, static_cast<DWORD>(size), &done, nullptr) &&
         done == size;
}

void closeLog(intptr_t log) { closeKeepingLastError(reinterpret_cast<HANDLE>(log)); }

void renameOver(const std::wstring& from, const std::wstring& to) {
  const KeepLastError keep;
  MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING);
}

UtcTime utcNow() {
  const KeepLastError keep;
  SYSTEMTIME now{};
  GetSystemTime(&now);
  return {now.wYear, now.wMonth, now.wDay, now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

}  // namespace korvan::diag
