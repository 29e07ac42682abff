// Without a window system the window operations act on nothing (they only
// note what they would have done).

#include "bridge.h"
#include "core/os/text.h"
#include "window_journal.h"

namespace korvan {

std::vector<std::wstring>& windowJournal() {
  static std::vector<std::wstring> journal;
  return journal;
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
