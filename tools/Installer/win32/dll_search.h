// Defence against DLL planting: an installer usually runs from the Downloads
// folder, where anyone can drop a DLL named like a system one beside it. The
// executable imports only KnownDLLs directly (the loader never takes those
// from the program's folder); every other DLL is bound late, after the search
// has been narrowed to System32.
#pragma once

#include <windows.h>

namespace korvan {

// The program's first act: later loads, including the bindings of delay
// imports, search System32 only.
void restrictDllSearch();

// A system DLL by name, from System32 only; null when it is missing.
HMODULE loadSystemLibrary(const wchar_t* name);

}  // namespace korvan
