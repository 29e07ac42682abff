// One installation on a background thread: the online and offline flows and
// the steps they run. The job never touches a window; it reports only through
// the posting functions.
#pragma once

#include <cstdint>
#include <string>

#include "core/os/failure.h"
#include "core/os/file_lock.h"
#include "core/os/sha256.h"
#include "core/os/unique_file.h"
#include "core/os/unique_handle.h"
#include "core/package/package_facts.h"
#include "core/zip/zip_reader.h"
#include "job_messages.h"
#include "notifications.h"

namespace korvan {

class PauseGate;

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
  // Offline flow: the installer's own file, its footer and where it starts.
  std::wstring selfPath;
  InstallerFooter footer;
  uint64_t footerOffset = 0;
};

// The folder a request names, made absolute against the current folder: a
// typed relative folder would otherwise land wherever the installer started,
// with shortcuts that resolve nowhere. As typed when that fails.
std::wstring installFolder(const std::wstring& typed);

// The final result of a second install into a folder where one is running
// is msg::kFailBusy (job_messages.h); the lock file that keeps one install per
// folder is kInstallLockName (file_lock.h).

// Starts the job for the current AppState on a detached thread and returns.
// A folder another running install holds (in this process or another) is
// refused at once with a final result, and nothing is touched.
void startInstallJob(const InstallRequest& request);
// True from a job's start until just before its final result is posted
// (any thread): a launch meanwhile would start a half-written client.
bool installJobActive();
// How many jobs startInstallJob has started in this process (UI thread only).
uint32_t installJobsStarted();

// The job as it starts from AppState, without a thread (tests call it too).
InstallJob makeInstallJob(const InstallRequest& request);

// Each runs its flow's steps and posts the job's final result, once, having
// let go of the job's folder first: a page that hears it may start another
// install or launch. A failed download's result is msg::kFailDownload.
void runOnlineInstall(InstallJob job);
void runOfflineInstall(InstallJob job);

// The job's percent, never lower than one it posted before in this run;
// with the figures of the transfer under way when there is one.
void postJobProgress(int percent);
void postJobProgress(int percent, const TransferFigures& figures);

// The steps post their status, lines and progress, and return how they
// ended: false with the job's final failure in *errorOut (never posted by
// the step). The job posts the result.
// `announced`: the status and the "Baixando de" line are posted already
// (a stream that fell back to this flow).
// `gate` (may be null): the download pauses there.
bool runDownloadStep(const std::wstring& url, const std::wstring& archivePath,
                     const Message& statusText, int base, int span, Failure* errorOut,
                     bool announced = false, PauseGate* gate = nullptr);
// An archive straight from the server into the folder, when the server
// allows it (stream_step.cpp): Done and Failed (*errorOut set) end the
// archive's step; Fallback leaves it to the download and extraction steps,
// with the status and the first line posted.
enum class StreamOutcome { Done, Failed, Fallback };
StreamOutcome runStreamStep(const std::wstring& url, const std::wstring& installDir,
                            const Message& statusText, int base, int span, Failure* errorOut,
                            PauseGate* gate = nullptr);
// `url`: where the archive was downloaded from; when it carries a seal the
// archive's directory must match it, and every file entry its own digest.
bool runExtractStep(const ZipSource& archive, const std::wstring& installDir, int base, int span,
                    Failure* errorOut, const std::wstring& url = {});
// The archive at `url` against the seal the URL carries (core/zip/seal.h):
// false, with the job's final failure in *errorOut and a diagnostics line
// posted, when the digest of its directory (`computed` null: it could not be
// hashed) is not the one carried.
bool directoryMatchesSeal(const std::wstring& url, const Sha256Digest& carried,
                          const Sha256Digest* computed, Failure* errorOut);
// Always ends the run: its result is the successful one.
InstallResult runShortcutStep(const std::wstring& installDir, const std::wstring& exeName);

// The user's temporary folder, ending in a separator; empty when unknown.
std::wstring tempFolderPath();
// A new empty file in `temp` named `prefix` + "-" + 8 hex digits + ".zip",
// created exclusively (two runs never share one, and a link planted at a
// name is never followed); its path, or empty when none can be created.
std::wstring createTempArchive(const std::wstring& temp, const std::wstring& prefix);
// The same, its names from `names`, held for as long as the job keeps it so
// that another installer's sweep leaves it alone; empty path when none.
struct TempArchive {
  std::wstring path;
  FileLock hold;
};
TempArchive makeTempArchive(const std::wstring& temp, const std::wstring& prefix,
                            const NameSource& names);
// Deletes the temporary archives in `temp` that interrupted runs left behind:
// those of a running installer are held and stay.
void sweepTempArchives(const std::wstring& temp);

// COM for the job thread (apartment-threaded), undone only if it was done:
// the owner holds whether initialisation succeeded. No COM outside Windows.
struct UninitializeCom {
  void operator()(bool initialised) const;
};
using JobComScope = UniqueHandle<bool, UninitializeCom>;
JobComScope enterJobCom();

}  // namespace korvan
