// The one process-wide record shared by the window, the bridge and the job.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "core/package/package_facts.h"
#include "platform_types.h"

namespace korvan {

class WebViewHost;

// Classic control ids (100..107) index `controls` from 0.
constexpr int kFirstControlId = 100;
constexpr int kControlCount = 8;

struct AppState {
  AppState();
  ~AppState();
  AppState(AppState&&) noexcept;
  AppState& operator=(AppState&&) noexcept;

  InstallerFooter footer;
  uint64_t footerOffset = 0;  // where the footer starts in selfPath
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

// Fills selfPath, footer and mode from the running executable.
void loadAppState();
// The same from a given package path (the harness, tests).
void loadAppStateFrom(const std::wstring& path);

// The running executable's path, whole however long: a cut path would name
// another file, or none, as the package. Empty on failure.
std::wstring ownExecutablePath();

}  // namespace korvan
