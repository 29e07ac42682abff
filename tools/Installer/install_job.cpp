#include "install_job.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <thread>

#include "app_state.h"
#include "core/os/error_text.h"
#include "core/os/file.h"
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
// package cut short fails with the texts of a copy that reads past its end.
bool embeddedArchive(const std::wstring& selfPath, const InstallerFooter& footer, ZipSource* out,
                     std::wstring* errorOut) {
  File self = File::openRead(selfPath);
  uint64_t size = 0;
  if (!self || !self.size(&size)) {
    setError(errorOut, kCannotOpen, selfPath);
    return false;
  }
  if (footer.zipOffset > static_cast<uint64_t>(INT64_MAX)) {
    setError(errorOut, L"deslocamento do zip embutido inválido");
    return false;
  }
  if (footer.zipOffset > size || footer.zipSize > size - footer.zipOffset) {
    setError(errorOut, L"falha ao ler durante a cópia");
    return false;
  }
  *out = ZipSource(selfPath, footer.zipOffset, footer.zipSize);
  return true;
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
  // Seeded once per process; the counter keeps names apart within it.
  static const uint64_t seed = [] {
    std::random_device device;
    return (uint64_t{device()} << 32) ^ device() ^
           static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  }();
  static std::atomic<uint64_t> counter{0};
  std::wstring path;
  for (int attempt = 0; attempt < 16; ++attempt) {
    uint64_t v = seed + 0x9E3779B97F4A7C15ull * ++counter;
    v ^= v >> 31;
    wchar_t suffix[20];
    std::swprintf(suffix, 20, L"-%08x.zip", static_cast<unsigned>(v ^ (v >> 32)));
    path = temp + prefix + suffix;
    // Exclusive: never a name another run holds, never through a link.
    if (File::createNew(path)) return path;
  }
  return path;
}

void runOnlineInstall(InstallJob job) {
  createDirectories(job.installDir);
  const std::wstring temp = tempFolderPath();
  const ProgressBudget b = progressBudget(job.mainSizeBytes, job.soundSizeBytes, job.wantsSound);

  const std::wstring mainArchive = createTempArchive(temp, L"Korvan_Main");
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
  if (!embeddedArchive(job.selfPath, job.footer, &archive, &err)) {
    postDone({false, L"Falha ao ler os dados embutidos no instalador: " + err});
    return;
  }
  if (!runExtractStep(archive, job.installDir, 0, 95)) return;
  runShortcutStep(job.installDir, job.exeName);
}

}  // namespace korvan
