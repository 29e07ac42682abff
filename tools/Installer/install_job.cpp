#include "install_job.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

#include "app_state.h"
#include "core/os/diag_log.h"
#include "core/os/error_text.h"
#include "core/os/file.h"
#include "core/os/os_messages.h"
#include "core/os/unique_file.h"
#include "core/package/package_messages.h"
#include "core/zip/seal.h"
#include "core/zip/zip_messages.h"
#include "job_messages.h"
#include "notifications.h"
#include "pause_gate.h"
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
std::atomic<int> activeJobs{0};
// The job running on this thread: its folder lock, let go with its result.
thread_local FileLock* jobFolderLock = nullptr;
// Its pause gate (online): no download runs once the result is out, and the
// result is the run's last report.
thread_local PauseGate* jobGate = nullptr;
// Where the bar got to in this run: a step that starts a transfer over (a
// stream that falls back to the whole download) never moves it back.
std::atomic<int> shownPercent{0};

void finishJob() {
  if (!jobFolderLock) return;
  jobFolderLock->release();
  jobFolderLock = nullptr;
  activeJobs.fetch_sub(1);
}

// The lock is what decides, not the file: one left by a killed run is
// taken over. A folder that cannot hold it is not refused; the job then
// fails on it with its own text.
bool lockInstallFolder(const std::wstring& dir, FileLock* lock) {
  createDirectories(dir);
  FileLock::Outcome outcome;
  *lock = FileLock::lockFile(dir + kPathSeparator + kInstallLockName, &outcome);
  return outcome != FileLock::Outcome::Held;
}

// The embedded archive is read where it lies, inside the package: copying
// it out first wrote the whole archive a second time and needed its size in
// free space twice. Its range is checked before extraction starts, and a
// range that runs out of the package fails with the text of a copy that
// reads past its end.
bool embeddedArchive(const InstallJob& job, ZipSource* out, Failure* errorOut) {
  File self = File::openRead(job.selfPath);
  uint64_t size = 0;
  if (!self || !self.size(&size)) {
    setError(errorOut,
             Failure(msg::kFileOpen).arg("path", job.selfPath).because(lastFailureCause()));
    return false;
  }
  switch (embeddedArchiveBounds(job.footer, job.footerOffset)) {
    case ArchiveBounds::BadOffset:
      setError(errorOut, msg::kPackageBadOffset);
      return false;
    case ArchiveBounds::PastFooter:
      setError(errorOut, msg::kPackageReadCopy);
      return false;
    case ArchiveBounds::Inside:
      break;
  }
  *out = ZipSource(job.selfPath, job.footer.zipOffset, job.footer.zipSize);
  return true;
}

// The job's final result, posted once, having let go of its folder first.
void postJobResult(const InstallResult& result) {
  if (jobGate) jobGate->downloading(false);
  finishJob();
  postDone(result);
}

InstallResult failed(Failure failure) { return {false, std::move(failure)}; }
}  // namespace

uint32_t installJobsStarted() { return jobsStarted; }

bool installJobActive() { return activeJobs.load() > 0; }

void startInstallJob(const InstallRequest& request) {
  ++jobsStarted;
  InstallJob job = makeInstallJob(request);
  diagLog({"install: ", job.selfPath.empty() ? "online" : "offline", " into ", job.installDir,
           job.wantsSound ? ", with sounds" : ""});
  FileLock lock;
  if (!lockInstallFolder(job.installDir, &lock)) {
    postDone(failed(Failure(msg::kFailBusy).arg("dir", job.installDir)));
    return;
  }
  activeJobs.fetch_add(1);
  void (*run)(InstallJob) =
      appState().mode == InstallMode::Offline ? runOfflineInstall : runOnlineInstall;
  std::thread([run, job = std::move(job), lock = std::move(lock)]() mutable {
    jobFolderLock = &lock;
    shownPercent.store(0, std::memory_order_relaxed);
    run(std::move(job));
  }).detach();
}

namespace {
int raisedPercent(int percent) {
  const int shown = std::max(percent, shownPercent.load(std::memory_order_relaxed));
  shownPercent.store(shown, std::memory_order_relaxed);
  return shown;
}
}  // namespace

void postJobProgress(int percent) { postProgress(raisedPercent(percent)); }

void postJobProgress(int percent, const TransferFigures& figures) {
  postProgress(raisedPercent(percent), figures);
}

std::wstring createTempArchive(const std::wstring& temp, const std::wstring& prefix) {
  return makeTempArchive(temp, prefix, randomNames(L"-", 8, L".zip")).path;
}

TempArchive makeTempArchive(const std::wstring& temp, const std::wstring& prefix,
                            const NameSource& names) {
  // A sweep may take a new file before its hold does: it is gone then, and
  // another name is tried.
  for (int attempt = 0; attempt < 4; ++attempt) {
    UniqueFile made = createUniqueFile(temp + prefix, names, 16);
    if (!made) return {};
    made.file.close();
    FileLock hold = FileLock::holdFile(made.path);
    if (hold) return {std::move(made.path), std::move(hold)};
    deleteUnlessHeld(made.path);
  }
  return {};
}

void sweepTempArchives(const std::wstring& temp) {
  static const wchar_t* const kPrefixes[] = {L"Korvan_Main-", L"Korvan_Sound-",
                                             L"Korvan_Install-"};
  std::vector<std::wstring> stale;
  listFolder(temp, [&](const FolderItem& item) {
    for (const wchar_t* prefix : kPrefixes)
      if (item.name.rfind(prefix, 0) == 0) stale.push_back(temp + item.name);
  });
  for (const auto& path : stale) deleteUnlessHeld(path);
}

namespace {

// One archive of the online flow: straight from the server when it allows
// it, else downloaded into the temporary folder, extracted and deleted.
bool installArchive(const std::wstring& url, const std::wstring& installDir,
                    const std::wstring& temp, const wchar_t* prefix, const Message& status,
                    int base, int downloadSpan, int extractSpan, PauseGate& gate,
                    Failure* errorOut) {
  // A seal that cannot be read protects nothing: no byte is asked for.
  Sha256Digest seal;
  if (readUrlSeal(url, &seal) == UrlSeal::Malformed) {
    diagLog({"seal: the fragment of ", url, " is not #sha256= and 64 lowercase hex digits"});
    setError(errorOut, Failure::wrap(msg::kFailDownload, "reason",
                                     Failure(msg::kZipSealFragment).arg("url", url)));
    return false;
  }
  switch (runStreamStep(url, installDir, status, base, downloadSpan + extractSpan, errorOut,
                        &gate)) {
    case StreamOutcome::Done: return true;
    case StreamOutcome::Failed: return false;
    case StreamOutcome::Fallback: break;
  }
  const TempArchive held = makeTempArchive(temp, prefix, randomNames(L"-", 8, L".zip"));
  const std::wstring& archive = held.path;
  if (archive.empty()) {
    // No name for the download could be had in the temporary folder.
    setError(
        errorOut,
        Failure::wrap(msg::kFailDownload, "reason",
                      Failure(msg::kFileCreate).arg("path", temp).because(lastFailureCause())));
    return false;
  }
  if (!runDownloadStep(url, archive, status, base, downloadSpan, errorOut, true, &gate)) {
    deleteFile(archive);
    return false;
  }
  const bool ok =
      runExtractStep(archive, installDir, base + downloadSpan, extractSpan, errorOut, url);
  deleteFile(archive);
  return ok;
}

InstallResult onlineInstall(const InstallJob& job, PauseGate& gate) {
  createDirectories(job.installDir);
  const std::wstring temp = tempFolderPath();
  const ProgressBudget b = progressBudget(job.mainSizeBytes, job.soundSizeBytes, job.wantsSound);

  sweepTempArchives(temp);

  Failure failure;
  if (!installArchive(job.mainUrl, job.installDir, temp, L"Korvan_Main", msg::kStatusDownloadMain,
                      0, b.mainDownload, b.mainExtract, gate, &failure))
    return failed(std::move(failure));
  if (job.wantsSound && !installArchive(job.soundUrl, job.installDir, temp, L"Korvan_Sound",
                                        msg::kStatusDownloadSound, b.mainShare, b.soundDownload,
                                        b.soundExtract, gate, &failure))
    return failed(std::move(failure));
  return runShortcutStep(job.installDir, job.exeName);
}

InstallResult offlineInstall(const InstallJob& job) {
  createDirectories(job.installDir);
  postStatus(msg::kStatusPrepareEmbedded);
  Failure failure;
  ZipSource archive(job.selfPath);
  if (!embeddedArchive(job, &archive, &failure))
    return failed(Failure::wrap(msg::kFailEmbedded, "reason", std::move(failure)));
  if (!runExtractStep(archive, job.installDir, 0, 95, &failure)) return failed(std::move(failure));
  return runShortcutStep(job.installDir, job.exeName);
}

}  // namespace

void runOnlineInstall(InstallJob job) {
  // The player pauses the downloads here; the UI reaches it while the job
  // runs, until its result is out.
  PauseGate gate;
  const CurrentGate reachable(gate);
  struct OnThisThread {
    explicit OnThisThread(PauseGate& g) { jobGate = &g; }
    ~OnThisThread() { jobGate = nullptr; }
  } onThisThread(gate);
  postJobResult(onlineInstall(job, gate));
}

void runOfflineInstall(InstallJob job) { postJobResult(offlineInstall(job)); }

}  // namespace korvan
