#include "install_job.h"

#include <cstdint>
#include <thread>

#include "app_state.h"
#include "core/os/error_text.h"
#include "core/os/file.h"
#include "core/os/unique_file.h"
#include "notifications.h"
#include "progress_budget.h"

namespace korvan {

std::wstring installFolder(const std::wstring& typed) {
  std::wstring absolute = absolutePath(typed);
  return absolute.empty() ? typed : absolute;
}

InstallJob makeInstallJob(const InstallRequest& request) {
  const AppState& app = appState();
  InstallJob job;
  job.installDir = request.installDir;
  job.exeName = launcherName(app.footer);
  if (app.mode == InstallMode::Offline) {
    job.selfPath = app.selfPath;
    job.footer = app.footer;
    job.footerOffset = app.footerOffset;
  } else {
    job.mainUrl = footerText(app.footer.mainUrl);
    job.mainSizeBytes = app.footer.mainSizeBytes;
    job.soundUrl = footerText(app.footer.soundUrl);
    job.soundSizeBytes = app.footer.soundSizeBytes;
    job.wantsSound = request.wantsSound;
  }
  return job;
}

namespace {
uint32_t jobsStarted = 0;

// The embedded archive is read where it lies, inside the package: copying
// it out first wrote the whole archive a second time and needed its size in
// free space twice. Its range is checked before extraction starts, and a
// range that runs out of the package fails with the text of a copy that
// reads past its end.
bool embeddedArchive(const InstallJob& job, ZipSource* out, std::wstring* errorOut) {
  File self = File::openRead(job.selfPath);
  uint64_t size = 0;
  if (!self || !self.size(&size)) {
    setError(errorOut, kCannotOpen, job.selfPath);
    return false;
  }
  switch (embeddedArchiveBounds(job.footer, job.footerOffset)) {
    case ArchiveBounds::BadOffset:
      setError(errorOut, kBadEmbeddedOffset);
      return false;
    case ArchiveBounds::PastFooter:
      setError(errorOut, kReadDuringCopyFailed);
      return false;
    case ArchiveBounds::Inside:
      break;
  }
  *out = ZipSource(job.selfPath, job.footer.zipOffset, job.footer.zipSize);
  return true;
}

// No name for the download could be had in the temporary folder.
void noTempArchive(const std::wstring& temp) {
  postDone({false, kDownloadFailed + std::wstring(kCannotCreate) + temp});
}
}  // namespace

uint32_t installJobsStarted() { return jobsStarted; }

void startInstallJob(const InstallRequest& request) {
  ++jobsStarted;
  InstallJob job = makeInstallJob(request);
  if (appState().mode == InstallMode::Offline)
    std::thread(runOfflineInstall, std::move(job)).detach();
  else
    std::thread(runOnlineInstall, std::move(job)).detach();
}

std::wstring createTempArchive(const std::wstring& temp, const std::wstring& prefix) {
  return createUniqueFile(temp + prefix, randomNames(L"-", 8, L".zip"), 16).path;
}

void runOnlineInstall(InstallJob job) {
  createDirectories(job.installDir);
  const std::wstring temp = tempFolderPath();
  const ProgressBudget b = progressBudget(job.mainSizeBytes, job.soundSizeBytes, job.wantsSound);

  const std::wstring mainArchive = createTempArchive(temp, L"Korvan_Main");
  if (mainArchive.empty()) return noTempArchive(temp);
  if (!runDownloadStep(job.mainUrl, mainArchive, L"Baixando cliente principal...", 0,
                       b.mainDownload)) {
    deleteFile(mainArchive);
    return;
  }
  const bool mainOk = runExtractStep(mainArchive, job.installDir, b.mainDownload, b.mainExtract);
  deleteFile(mainArchive);
  if (!mainOk) return;

  if (job.wantsSound) {
    const std::wstring soundArchive = createTempArchive(temp, L"Korvan_Sound");
    if (soundArchive.empty()) return noTempArchive(temp);
    if (!runDownloadStep(job.soundUrl, soundArchive, L"Baixando sons do jogo...", b.mainShare,
                         b.soundDownload)) {
      deleteFile(soundArchive);
      return;
    }
    const bool soundOk = runExtractStep(soundArchive, job.installDir,
                                        b.mainShare + b.soundDownload, b.soundExtract);
    deleteFile(soundArchive);
    if (!soundOk) return;
  }
  runShortcutStep(job.installDir, job.exeName);
}

void runOfflineInstall(InstallJob job) {
  createDirectories(job.installDir);
  postStatus(L"Preparando arquivos embutidos...");
  std::wstring err;
  ZipSource archive(job.selfPath);
  if (!embeddedArchive(job, &archive, &err)) {
    postDone({false, L"Falha ao ler os dados embutidos no instalador: " + err});
    return;
  }
  if (!runExtractStep(archive, job.installDir, 0, 95)) return;
  runShortcutStep(job.installDir, job.exeName);
}

}  // namespace korvan
