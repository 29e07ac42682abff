/*
 * Opens this run's diagnostics log in the temporary folder and writes the installer's version,
 * platform, package kind and own path. It then turns the job's reports into log lines prefixed
 * "job:", "stage:" or "result:". The posting functions in notifications.cpp call these report
 * functions before they post to the window. A failed result also carries its cause, with the
 * kind's name and the system code that was noted.
 */
#include "diagnostics.h"

#include "app_state.h"
#include "core/os/diag_log.h"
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
  // The mode's integer value indexes kPackageKinds, so the array must keep InstallMode's
  // enumerator order and gain an entry whenever an enumerator is added.
  diagLog({"package: ", kPackageKinds[static_cast<int>(app.mode)], ", ", app.selfPath});
}

void diagJobLine(const std::wstring& line) { diagLog({"job: ", line}); }

void diagJobStage(const std::wstring& status) { diagLog({"stage: ", status}); }

void diagJobResult(const InstallResult& result) {
  const std::wstring text = result.message.text();
  // A success logs only its text; any cause it carries is not written.
  if (result.ok) return diagLog({"result: ok: ", text});
  const FailureCause& cause = result.message.cause;
  // An empty source means no system code was recorded, so the code field is left out of the line.
  if (cause.source.empty()) return diagLog({"result: failed: ", text, " [no system code noted]"});
  // An empty kind name is written as "unclassified".
  const std::string_view kind = failureKindName(cause.kind);
  // "[cause: connection_refused, WinHTTP 12029]"; HRESULTs read best in hex.
  diagLog({"result: failed: ", text, " [cause: ", kind.empty() ? "unclassified" : kind, ", ",
           cause.source, " ",
           cause.source == "HRESULT" ? DiagText::hex(static_cast<uint32_t>(cause.code))
                                     : DiagText(cause.code),
           "]"});
}

}  // namespace korvan
