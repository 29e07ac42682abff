// The defence switched off, for the test that proves the planting test can
// fail: the default search order, which looks beside the executable first.
// Linked only into KorvanSetupUnguarded, which is never shipped.
#include "dll_search.h"

namespace korvan {

void restrictDllSearch() {}

HMODULE loadSystemLibrary(const wchar_t* name) { return LoadLibraryW(name); }

}  // namespace korvan
