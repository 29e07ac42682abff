#include "install_job.h"

#include <thread>

#include "app_state.h"
#include "core/file.h"
#include "notifications.h"

namespace korvan {

std::wstring launcherName(const InstallerFooter& footer) {
  return footer.exeName[0] != u'\0' ? footerText(footer.exeName) : L"Launcher.exe";
}

InstallJob makeInstallJob(const InstallRequest& request) {
  const AppState& app = appState();
  InstallJob job;
  job.installDir = request.installDir;
  job.exeName = launcherName(app.footer);
  if (app.mode == InstallMode::Offline) {
    job.selfPath = app.selfPath;
    job.footer = app.footer;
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

void runOnlineInstall(InstallJob job) {
  createDirectories(job.installDir);
  const std::wstring temp = tempFolderPath();
  const ProgressBudget b = progressBudget(job.mainSizeBytes, job.soundSizeBytes, job.wantsSound);

  const std::wstring mainArchive = temp + L"Korvan_Main.zip";
  if (!runDownloadStep(job.mainUrl, mainArchive, L"Baixando cliente principal...", 0,
                       b.mainDownload))
    return;
  const bool mainOk = runExtractStep(mainArchive, job.installDir, b.mainDownload, b.mainExtract);
  deleteFile(mainArchive);
  if (!mainOk) return;

  if (job.wantsSound) {
    const std::wstring soundArchive = temp + L"Korvan_Sound.zip";
    if (!runDownloadStep(job.soundUrl, soundArchive, L"Baixando sons do jogo...", b.mainShare,
                         b.soundDownload))
      return;
    const bool soundOk = runExtractStep(soundArchive, job.installDir,
                                        b.mainShare + b.soundDownload, b.soundExtract);
    deleteFile(soundArchive);
    if (!soundOk) return;
  }
  runShortcutStep(job.installDir, job.exeName);
}

void runOfflineInstall(InstallJob job) {
  createDirectories(job.installDir);
  const std::wstring archive = tempFolderPath() + L"Korvan_Install.zip";
  postStatus(L"Preparando arquivos embutidos...");
  std::wstring err;
  if (!copyEmbeddedZip(job.selfPath, job.footer, archive, &err)) {
    postDone({false, L"Falha ao ler os dados embutidos no instalador: " + err});
    return;
  }
  const bool ok = runExtractStep(archive, job.installDir, 0, 95);
  deleteFile(archive);
  if (!ok) return;
  runShortcutStep(job.installDir, job.exeName);
}

}  // namespace korvan
