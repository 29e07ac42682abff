/*
 * The POSIX temp folder and the install job's COM hooks, which do nothing here.
 */
#include <cstdlib>

#include "core/os/text.h"
#include "install_job.h"

namespace korvan {

std::wstring tempFolderPath() {
  const char* dir = std::getenv("TMPDIR");
  std::wstring path = utf8ToWide(dir && *dir ? dir : "/tmp");
  // An empty TMPDIR falls back to /tmp, so back() always has a character.
  if (path.back() != L'/') path.push_back(L'/');
  return path;
}

// No COM here.
JobComScope enterJobCom() { return {}; }
void UninitializeCom::operator()(bool) const {}

}  // namespace korvan
