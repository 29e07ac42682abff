#include "app_state.h"

#include "core/webview/webview_host.h"

namespace korvan {

AppState::AppState() = default;
AppState::~AppState() = default;
AppState::AppState(AppState&&) noexcept = default;
AppState& AppState::operator=(AppState&&) noexcept = default;

AppState& appState() {
  static AppState* state = new AppState();
  return *state;
}

InstallMode modeForFooter(bool footerRead, uint32_t kind) {
  if (!footerRead) return InstallMode::Unconfigured;
  return kind == static_cast<uint32_t>(FooterKind::Online) ? InstallMode::Online
                                                           : InstallMode::Offline;
}

const wchar_t kDefaultInstallDir[] = L"C:\\Korvan";

std::wstring proposedInstallDir(const InstallerFooter& footer) {
  std::wstring dir = footerText(footer.defaultDir);
  return dir.empty() ? kDefaultInstallDir : dir;
}

bool packageHasSound(const InstallerFooter& footer) { return !footerText(footer.soundUrl).empty(); }

std::wstring launcherName(const InstallerFooter& footer) {
  return footer.exeName[0] != u'\0' ? footerText(footer.exeName) : L"Launcher.exe";
}

void loadAppStateFrom(const std::wstring& path) {
  AppState& app = appState();
  app.selfPath = path.substr(0, 259);
  InstallerFooter footer;
  const bool read = readFooter(app.selfPath, &footer);
  if (read) app.footer = footer;
  app.mode = modeForFooter(read, footer.kind);
}

void loadAppState() { loadAppStateFrom(ownExecutablePath()); }

}  // namespace korvan
