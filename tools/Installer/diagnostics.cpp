#include "diagnostics.h"

#include "app_state.h"
#include "core/os/diag_log.h"
#include "core/os/text.h"
#include "install_job.h"

namespace korvan {

namespace {
const char* packageKind(InstallMode mode) {
  switch (mode) {
    case InstallMode::Offline: return "offline";
    case InstallMode::Online: return "online";
    case InstallMode::Unconfigured: break;
  }
  return "none";
}
}  // namespace

void startDiagnostics() {
  startDiagLog(tempFolderPath());
  const AppState& app = appState();
  diagLog(std::string("Korvan installer ") + KORVAN_VERSION + " (" + KORVAN_PLATFORM + ")");
  diagLog("package: " + std::string(packageKind(app.mode)) + ", " + wideToUtf8(app.selfPath));
}

void diagJobLine(const std::wstring& line) { diagLog(L"job: " + line); }

void diagJobStage(const std::wstring& status) {
  clearFailureCause();
  diagLog(L"stage: " + status);
}

void diagJobResult(const InstallResult& result) {
  if (result.ok) {
    diagLog(L"result: ok: " + result.text);
    return;
  }
  diagLog("result: failed: " + wideToUtf8(result.text) + " [cause: " + causeText(lastFailureCause()) + "]");
}

}  // namespace korvan
