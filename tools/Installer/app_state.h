// The one process-wide record shared by the window, the bridge and the job.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/package/installer_footer.h"
#include "platform_types.h"

namespace korvan {

class WebViewHost;

enum class InstallMode : int32_t { Unconfigured = 0, Offline = 1, Online = 2 };

// Classic control ids (100..105) index `controls` from 0.
constexpr int kFirstControlId = 100;
constexpr int kControlCount = 6;

struct AppState {
  AppState();
  ~AppState();
  AppState(AppState&&) noexcept;
  AppState& operator=(AppState&&) noexcept;

  InstallerFooter footer;
  InstallMode mode = InstallMode::Unconfigured;
  std::wstring selfPath;
  std::wstring installDir;
  std::wstring logText;
  WindowHandle mainWindow = nullptr;
  std::array<WindowHandle, kControlCount> controls{};
  WindowHandle statusLabel = nullptr;
  FontHandle uiFont = nullptr;
  std::unique_ptr<WebViewHost> webHost;
  bool webMode = false;
};

// Never torn down: a detached job may still post while the process exits.
AppState& appState();

// What a package offers, read from its footer; the classic window, the web
// page and the job all ask here.
extern const wchar_t kDefaultInstallDir[];
// The proposed folder: the footer's, or the fixed default when it has none.
std::wstring proposedInstallDir(const InstallerFooter& footer);
// The sound box is usable only when the package has a sound archive.
bool packageHasSound(const InstallerFooter& footer);
// The footer's launcher name, or "Launcher.exe" when it has none.
std::wstring launcherName(const InstallerFooter& footer);

// The mode follows from whether a footer was read and from its kind.
InstallMode modeForFooter(bool footerRead, uint32_t kind);

// Fills selfPath, footer and mode from the running executable.
void loadAppState();
// The same from a given package path (the harness, tests); the path is cut to
// 259 code units as the own-path buffer would cut it.
void loadAppStateFrom(const std::wstring& path);

// The running executable's path, at most 259 code units; empty on failure.
std::wstring ownExecutablePath();

}  // namespace korvan
