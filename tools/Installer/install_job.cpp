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
#include "core/os/failure_cause.h"
#include "core/os/file.h"
#include "core/os/unique_file.h"
#include "core/zip/seal.h"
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

// No name for the download could be had in the temporary folder (read
// right after the attempt, with the cause it noted).
void noTempArchive(const std::wstring& temp) {
  const FailureKind cause = lastFailureCause().kind;
  postJobResult({false,
                 formatMessage(msg::kFailDownload,
                               {{"reason", formatMessage(msg::kFileCreate, {{"path", temp}})}}),
                 cause});
}
}  // namespace

uint32_t installJobsStarted() { return jobsStarted; }

bool installJobActive() { return activeJobs.load() > 0; }

void postJobResult(const InstallResult& result) {
  if (jobGate) jobGate->downloading(false);
  finishJob();
  postDone(result);
}

void startInstallJob(const InstallRequest& request) {
  ++jobsStarted;
  clearFailureCause();
  InstallJob job = makeInstallJob(request);
  diagLog({"install: ", job.selfPath.empty() ? "online" : "offline", " into ", job.installDir,
           job.wantsSound ? ", with sounds" : ""});
  FileLock lock;
  if (!lockInstallFolder(job.installDir, &lock)) {
    postDone({false, formatMessage(msg::kFailBusy, {{"dir", job.installDir}})});
    return;
  }
  activeJobs.fetch_add(1);
  void (*run)(InstallJob) =
      appState().mode == InstallMode::Offline ? runOfflineInstall : runOnlineInstall;
  std::thread([run, job = std::move(job), lock = std::move(lock)]() mutable {
    jobFolderLock = &lock;
    shownPercent.store(0, std::memory_order_relaxed);
    run(std::move(job));
    finishJob();  // every path posts a result; this is only a safety net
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
                    const std::wstring& temp, const wchar_t* prefix, const std::wstring& status,
                    int base, int downloadSpan, int extractSpan, PauseGate& gate) {
  // A seal that cannot be read protects nothing: no byte is asked for.
  Sha256Digest seal;
  if (readUrlSeal(url, &seal) == UrlSeal::Malformed) {
    diagLog({"seal: the fragment of ", url, " is not #sha256= and 64 lowercase hex digits"});
    postJobResult({false, formatMessage(msg::kFailDownload,
                                        {{"reason", formatMessage(msg::kZipSealFragment, {{"url", url}})}})});
    return false;
  }
  switch (runStreamStep(url, installDir, status, base, downloadSpan + extractSpan, &gate)) {
    case StreamOutcome::Done: return true;
    case StreamOutcome::Failed: return false;
    case StreamOutcome::Fallback: break;
  }
  clearFailureCause();
  const TempArchive held = makeTempArchive(temp, prefix, randomNames(L"-", 8, L".zip"));
  const std::wstring& archive = held.path;
  if (archive.empty()) {
    noTempArchive(temp);
    return false;
  }
  if (!runDownloadStep(url, archive, status, base, downloadSpan, true, &gate)) {
    deleteFile(archive);
    return false;
  }
  const bool ok = runExtractStep(archive, installDir, base + downloadSpan, extractSpan, url);
  deleteFile(archive);
  return ok;
}

}  // namespace

void runOnlineInstall(InstallJob job) {
  createDirectories(job.installDir);
  const std::wstring temp = tempFolderPath();
  const ProgressBudget b = progressBudget(job.mainSizeBytes, job.soundSizeBytes, job.wantsSound);

  sweepTempArchives(temp);
  // The player pauses the downloads here; the UI reaches it while the job runs.
  PauseGate gate;
  const CurrentGate reachable(gate);
  struct OnThisThread {
    explicit OnThisThread(PauseGate& g) { jobGate = &g; }
    ~OnThisThread() { jobGate = nullptr; }
  } onThisThread(gate);

  if (!installArchive(job.mainUrl, job.installDir, temp, L"Korvan_Main",
                      std::wstring(msg::kStatusDownloadMain.pt), 0, b.mainDownload, b.mainExtract,
                      gate))
    return;
  if (job.wantsSound &&
      !installArchive(job.soundUrl, job.installDir, temp, L"Korvan_Sound",
                      std::wstring(msg::kStatusDownloadSound.pt), b.mainShare, b.soundDownload,
                      b.soundExtract, gate))
    return;
  runShortcutStep(job.installDir, job.exeName);
}

void runOfflineInstall(InstallJob job) {
  createDirectories(job.installDir);
  postStatus(std::wstring(msg::kStatusPrepareEmbedded.pt));
  std::wstring err;
  ZipSource archive(job.selfPath);
  clearFailureCause();
  if (!embeddedArchive(job, &archive, &err)) {
    postJobResult({false, formatMessage(msg::kFailEmbedded, {{"reason", err}}), lastFailureCause().kind});
    return;
  }
  if (!runExtractStep(archive, job.installDir, 0, 95)) return;
  runShortcutStep(job.installDir, job.exeName);
}

}  // namespace korvan
