#include <windows.h>
#include <objbase.h>

#include "install_job.h"

namespace korvan {

std::wstring tempFolderPath() {
  wchar_t buffer[260] = {};
  GetTempPathW(260, buffer);
  return buffer;
}

// S_FALSE (already initialised on this thread) counts as success: it is
// balanced by CoUninitialize too.
JobComScope enterJobCom() {
  return JobComScope(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
}
void UninitializeCom::operator()(bool) const { CoUninitialize(); }

}  // namespace korvan
