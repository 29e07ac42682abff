// Without a window system the window operations act on nothing (they only
// note what they would have done); the free space comes from statvfs.
#include <sys/statvfs.h>

#include "bridge.h"
#include "core/text.h"
#include "window_journal.h"

namespace korvan {

std::vector<std::wstring>& windowJournal() {
  static std::vector<std::wstring> journal;
  return journal;
}

bool availableBytesOnVolume(const std::wstring& path, uint64_t* availableBytes) {
  struct statvfs st;
  const std::string p = wideToUtf8(path);
  if (p.empty() || ::statvfs(p.c_str(), &st) != 0) return false;
  *availableBytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  return true;
}

std::wstring browseForFolder(WindowHandle) { return {}; }
void minimizeMainWindow() { windowJournal().push_back(L"minimize"); }
void closeMainWindow() { windowJournal().push_back(L"close"); }
void moveMainWindowBy(int dx, int dy) {
  windowJournal().push_back(L"move " + std::to_wstring(dx) + L" " + std::to_wstring(dy));
}
void launchClient(const std::wstring& clientPath, const std::wstring& workingDir) {
  windowJournal().push_back(L"launch " + clientPath + L" in " + workingDir);
}

}  // namespace korvan
