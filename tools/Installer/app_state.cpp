/*
 * Keeps the one AppState alive for the whole process and fills it from a package file: the path is
 * always stored, the footer and its offset only when reading succeeds, and the mode follows from
 * that outcome.
 */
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

void loadAppStateFrom(const std::wstring& path) {
  AppState& app = appState();
  app.selfPath = path;
  InstallerFooter footer;
  uint64_t footerOffset = 0;
  const bool read = readFooter(app.selfPath, &footer, &footerOffset);
  if (read) {
    app.footer = footer;
    app.footerOffset = footerOffset;
  }
  app.mode = modeForFooter(read, footer.kind);
}

void loadAppState() { loadAppStateFrom(ownExecutablePath()); }

}  // namespace korvan
