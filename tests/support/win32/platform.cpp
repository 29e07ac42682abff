/*
 * Wine is recognised by ntdll exporting wine_get_version; on Windows the file size limit and the
 * small volume do nothing.
 */
#include <windows.h>

#include "tests/support/platform.h"

namespace korvan::test {

bool underWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

FileSizeLimit::FileSizeLimit(uint64_t) {}
FileSizeLimit::~FileSizeLimit() = default;

SmallVolume::SmallVolume(const std::wstring&, unsigned) {}
SmallVolume::~SmallVolume() = default;

}  // namespace korvan::test
