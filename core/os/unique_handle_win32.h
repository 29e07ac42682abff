// Owners of Windows handles. Each closer keeps the thread's last error, so
// cleanup on a failure path never replaces the error a caller reports.
#pragma once

#include <windows.h>
// After windows.h, which it builds on.
#include <objbase.h>

#include "core/os/unique_handle.h"

namespace korvan {

class KeepLastError {
 public:
  KeepLastError() : error_(GetLastError()) {}
  ~KeepLastError() { SetLastError(error_); }
  KeepLastError(const KeepLastError&) = delete;
  KeepLastError& operator=(const KeepLastError&) = delete;

 private:
  DWORD error_;
};

// A kernel handle (a file's): whether CloseHandle succeeded, for an owner
// that reports it.
inline bool closeKeepingLastError(HANDLE handle) {
  KeepLastError keep;
  return CloseHandle(handle) != 0;
}

struct CloseModule {
  void operator()(HMODULE module) const {
    KeepLastError keep;
    FreeLibrary(module);
  }
};
struct CloseKey {
  void operator()(HKEY key) const {
    KeepLastError keep;
    RegCloseKey(key);
  }
};
struct FreeCoTaskMem {
  void operator()(void* memory) const {
    KeepLastError keep;
    CoTaskMemFree(memory);
  }
};

using UniqueModule = UniqueHandle<HMODULE, CloseModule>;
using UniqueKey = UniqueHandle<HKEY, CloseKey>;
// A string COM or the shell allocated for us.
using CoTaskMemString = UniqueHandle<PWSTR, FreeCoTaskMem>;

}  // namespace korvan
