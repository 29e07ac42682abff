// One installation on a background thread: the online and offline flows, the
// share of the progress bar each step gets, and the steps themselves. The job
// never touches a window; it reports only through the posting functions.
#pragma once

#include <cstdint>
#include <string>

#include "core/installer_footer.h"
#include "core/zip_reader.h"

namespace korvan {

struct InstallRequest {
  std::wstring installDir;
  bool wantsSound = true;
};

// Everything a running job needs, copied when it starts: it never reads the
// request or the process-wide state afterwards.
struct InstallJob {
  std::wstring installDir;
  std::wstring exeName;
  std::wstring mainUrl;
  uint64_t mainSizeBytes = 0;
  std::wstring soundUrl;
  uint64_t soundSizeBytes = 0;
  bool wantsSound = false;
  // Offline flow: the installer's own file and its footer.
  std::wstring selfPath;
  InstallerFooter footer;
};

// How the 0..95 range is shared: each archive gets a share by weight, and 74 %
// of a share goes to its download, the rest to its extraction.
struct ProgressBudget {
  int mainShare = 0, soundShare = 0;
  int mainDownload = 0, mainExtract = 0;
  int soundDownload = 0, soundExtract = 0;
};
ProgressBudget progressBudget(uint64_t mainSizeBytes, uint64_t soundSizeBytes, bool wantsSound);

// Percent of a download report; `total` 0 gives no percent (false).
bool downloadPercent(int base, int span, uint64_t downloaded, uint64_t total, int* percent);
// Percent before extracting entry `index` of `count`; `count` 0 gives none.
bool extractPercent(int base, int span, uint32_t index, uint32_t count, int* percent);

// The folder a request names, made absolute against the current folder: a
// typed relative folder would otherwise land wherever the installer started,
// with shortcuts that resolve nowhere. As typed when that fails.
std::wstring installFolder(const std::wstring& typed);

// The footer's launcher name, or "Launcher.exe" when it has none.
std::wstring launcherName(const InstallerFooter& footer);

// Starts the job for the current AppState on a detached thread and returns.
void startInstallJob(const InstallRequest& request);
// How many jobs startInstallJob has started in this process (UI thread only).
uint32_t installJobsStarted();

// The job as it starts from AppState, without a thread (tests call it too).
InstallJob makeInstallJob(const InstallRequest& request);

void runOnlineInstall(InstallJob job);
void runOfflineInstall(InstallJob job);

bool runDownloadStep(const std::wstring& url, const std::wstring& archivePath,
                     const std::wstring& statusText, int base, int span);
bool runExtractStep(const ZipSource& archive, const std::wstring& installDir, int base, int span);
void runShortcutStep(const std::wstring& installDir, const std::wstring& exeName);

// The user's temporary folder, ending in a separator; empty when unknown.
std::wstring tempFolderPath();
// A new empty file in `temp` named `prefix` + "-" + 8 hex digits + ".zip",
// created exclusively (two runs never share one, and a link planted at a
// name is never followed); its path. When none can be created, the last
// name tried, so that the step using it reports the failure.
std::wstring createTempArchive(const std::wstring& temp, const std::wstring& prefix);

// COM for the job thread (apartment-threaded), undone only if it was done.
class JobComScope {
 public:
  JobComScope();
  ~JobComScope();
  JobComScope(const JobComScope&) = delete;
  JobComScope& operator=(const JobComScope&) = delete;

 private:
  [[maybe_unused]] bool initialised_ = false;  // only where there is COM
};

}  // namespace korvan
