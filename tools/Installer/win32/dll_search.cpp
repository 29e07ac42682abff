/*
 * Narrows DLL loading to System32, for the whole process and for loads by name.
 */
#include "dll_search.h"

namespace korvan {

void restrictDllSearch() { SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32); }

HMODULE loadSystemLibrary(const wchar_t* name) {
  return LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

}  // namespace korvan
