#include "diagnostics.h"

#include "app_state.h"
#include "core/os/diag_log.h"
#include "core/os/failure_cause.h"
#include "install_job.h"
#include "korvan_version.h"

namespace korvan {

namespace {
// By InstallMode: Unconfigured, Offline, Online.
constexpr const char* kPackageKinds[] = {"none", "offline", "online"};
}  // namespace

void startDiagnostics() {
  startDiagLog(tempFolderPath());
  const AppState& app = appState();
  diagLog({"Korvan installer " KORVAN_VERSION " (" KORVAN_PLATFORM ")"});
  diagLog({"package: ", kPackageKinds[static_cast<int>(app.mode)], ", ", app.selfPath});
}

void diagJobLine(const std::wstring& line) { diagLog({"job: ", line}); }

void diagJobStage(const std::wstring& status) {
  clearFailureCause();
  diagLog({"stage: ", status});
}

void diagJobResult(const InstallResult& result) {
  if (result.ok) return diagLog({"result: ok: ", result.text});
  const FailureCause cause = lastFailureCause();
  if (cause.source.empty()) return diagLog({"result: failed: ", result.text, " [no system code noted]"});
  const std::string_view kind = failureKindName(cause.kind);
  // "[cause: connection_refused, WinHTTP 12029]"; HRESULTs read best in hex.
  diagLog({"result: failed: ", result.text, " [cause: ", kind.empty() ? "unclassified" : kind, ", ",
           cause.source, " ",
           cause.source == "HRESULT" ? DiagText::hex(static_cast<uint32_t>(cause.code)) : DiagText(cause.code),
           "]"});
}

}  // namespace korvan
