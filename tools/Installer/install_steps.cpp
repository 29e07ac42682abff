// The download, extraction and shortcut steps of an install job, with every
// text they report.
#include <string>
#include <vector>

#include "core/http/http_client.h"
#include "core/os/diag_log.h"
#include "core/os/error_text.h"
#include "core/os/failure.h"
#include "core/os/file.h"
#include "core/os/shortcut.h"
#include "core/zip/seal.h"
#include "core/zip/zip_messages.h"
#include "core/zip/zip_reader.h"
#include "install_job.h"
#include "job_messages.h"
#include "notifications.h"
#include "pause_gate.h"
#include "progress_budget.h"
#include "transfer_meter.h"

namespace korvan {

namespace {
// A size line is posted only once more than 5 MiB have arrived since the last one.
constexpr uint64_t kSizeLineStep = 5ull * 1024 * 1024;
// This is the divisor for the size line's whole MiB; integer division truncates, so 12,900,000
// bytes reads as 12.
constexpr uint64_t kMiB = 1024 * 1024;
}  // namespace

// Maps the downloaded bytes onto base..base+span of the bar. It marks the gate as downloading for
// the transfer's length and leaves the failure to the caller to post.
bool runDownloadStep(const std::wstring& url, const std::wstring& archivePath,
                     const Message& statusText, int base, int span, Failure* errorOut,
                     bool announced, PauseGate* gate) {
  if (!announced) {
    postStatus(statusText);
    postLog(Message(msg::kDownloadStart).arg("url", url));
  }
  HttpClient client;
  client.setGate(gate);
  // The gate is marked before the transfer starts and cleared after it ends, whether it succeeded
  // or failed.
  if (gate) gate->downloading(true);
  TransferMeter meter(gate);
  // The meter starts with no total. The callback begins it again once a chunk's total differs from
  // the one the meter holds.
  meter.begin(0);
  uint64_t lastLoggedBytes = 0;
  Failure err;
  const bool ok = client.downloadToFile(
      url, archivePath,
      [&](const DownloadProgressChunk& chunk) {
        int percent = 0;
        // A chunk for which downloadPercent gives no percent is skipped entirely: no size line and
        // no meter report.
        if (!downloadPercent(base, span, chunk.downloaded, chunk.total, &percent)) return;
        // The test is strict. With lastLoggedBytes at 0, exactly 5 MiB posts nothing, and 5 MiB
        // plus one byte posts a line and moves the mark there.
        if (chunk.downloaded - lastLoggedBytes > kSizeLineStep) {
          lastLoggedBytes = chunk.downloaded;
          postLog(Message(msg::kDownloadSize)
                      .num("done", chunk.downloaded / kMiB)
                      .num("total", chunk.total / kMiB));
        }
        // A restart from zero (the file changed) starts the estimate over.
        const TransferFigures& last = meter.figures();
        // Either a changed total or fewer bytes than the meter last saw restarts the estimate.
        if (chunk.total != last.bytesTotal || chunk.downloaded < last.bytesDone)
          meter.begin(chunk.total);
        meter.report(percent, chunk.downloaded);
      },
      &err, L"", [](const Message& line) { postLog(line); });
  if (gate) gate->downloading(false);
  if (!ok) {
    // The transfer's own failure becomes the "reason" inside kFailDownload.
    setError(errorOut, Failure::wrap(msg::kFailDownload, "reason", std::move(err)));
    return false;
  }
  postLog(msg::kDownloadDone);
  // Lifts the bar to the span's end even if the last chunk reported less.
  postJobProgress(base + span);
  return true;
}

// A null computed digest means the directory could not be hashed, and it counts as a mismatch. The
// log line then shows "(unreadable)" in place of the hex.
bool directoryMatchesSeal(const std::wstring& url, const Sha256Digest& carried,
                          const Sha256Digest* computed, Failure* errorOut) {
  if (computed && *computed == carried) return true;
  diagLog({"seal: the directory of ", url, " hashes to ",
           computed ? sha256Hex(*computed) : std::string("(unreadable)"), ", its URL carries ",
           sha256Hex(carried)});
  setError(errorOut, Failure::wrap(msg::kFailDownload, "reason",
                                   Failure(msg::kZipSealDirectory).arg("url", url)));
  return false;
}

namespace {
// The uncompressed bytes before each entry, for the extraction's figures;
// empty when the archive cannot be read (extraction then says why).
std::vector<uint64_t> bytesBeforeEntries(const ZipSource& archive) {
  ZipReader reader;
  // When the archive cannot be opened this returns an empty vector, and the meter then begins with
  // a total of 0.
  if (!reader.open(archive, nullptr)) return {};
  // This holds entryCount plus one items, where before[i] is the sum of the sizes of entries
  // 0..i-1. For example, sizes 10 and 20 give {0, 10, 30}, and back() is the whole uncompressed
  // size.
  std::vector<uint64_t> before(reader.entryCount() + 1, 0);
  for (uint32_t i = 0; i < reader.entryCount(); ++i)
    before[i + 1] = before[i] + reader.entrySize(i);
  return before;
}
}  // namespace

bool runExtractStep(const ZipSource& archive, const std::wstring& installDir, int base, int span,
                    Failure* errorOut, const std::wstring& url) {
  postStatus(msg::kStatusExtract);
  const std::vector<uint64_t> before = bytesBeforeEntries(archive);
  TransferMeter meter;
  meter.begin(before.empty() ? 0 : before.back());
  ExtractOptions options;
  Sha256Digest carried;
  // The directory is checked only when the URL carries a seal. A mismatch returns before any file
  // is written, with errorOut already set.
  if (readUrlSeal(url, &carried) == UrlSeal::Sealed) {
    // The directory the download brought, hashed before anything is planned.
    Sha256Digest computed;
    const bool hashed = directorySeal(archive, &computed);
    if (!directoryMatchesSeal(url, carried, hashed ? &computed : nullptr, errorOut)) return false;
    options.sealed = true;
  }
  Failure err;
  const bool ok = extractZipToFolder(
      archive, installDir,
      [&](const std::wstring& name, uint32_t index, uint32_t count) {
        int percent = 0;
        if (!extractPercent(base, span, index, count, &percent)) return;
        // Within the table, the meter gets the bytes before this entry. Otherwise only the percent
        // is posted.
        if (index < before.size())
          meter.report(percent, before[index]);
        else
          postJobProgress(percent);
        // Every 200th entry is logged, counted from 0, so the first entry shows as 1.
        if (index % 200 == 0)
          postLog(Message(msg::kExtractEntry)
                      .num("index", index + 1uLL)
                      .num("count", count)
                      .arg("entry", name));
      },
      &err, availableBytesOnVolume, options);
  if (!ok) {
    setError(errorOut, Failure::wrap(msg::kFailExtract, "reason", std::move(err)));
    return false;
  }
  postLog(msg::kExtractDone);
  postJobProgress(base + span);
  return true;
}

// Failed shortcuts only add warning lines and never fail the install; the result is always the
// kDoneOk success.
InstallResult runShortcutStep(const std::wstring& installDir, const std::wstring& exeName) {
  postStatus(msg::kStatusShortcuts);
  bool desktopDone = false, menuDone = false;
  {
    // The COM scope covers only this block and ends before the final progress is posted.
    const JobComScope com = enterJobCom();
    const std::wstring target = installDir + kPathSeparator + exeName;
    // A missing launcher only warns, and the shortcuts still point at the target.
    if (!isExistingFile(target))
      postLog(Message(msg::kShortcutNoLauncher).arg("exe", exeName).arg("target", target));
    const std::wstring desktop = desktopFolderPath();
    const std::wstring programs = programsFolderPath();
    const std::wstring linkName = std::wstring(1, kPathSeparator) + L"Korvan" + kShortcutExtension;
    Failure err;
    // An empty folder path skips that shortcut, and it is reported as not created.
    if (!desktop.empty()) {
      desktopDone = createShortcut(desktop + linkName, target, installDir, target, &err);
      if (!desktopDone) postLog(Message(msg::kShortcutDesktopFailed).inner("reason", err));
    }
    if (!programs.empty()) {
      const std::wstring menuFolder = programs + kPathSeparator + L"Korvan";
      // The Start menu subfolder is made before the link is placed in it.
      createDirectories(menuFolder);
      menuDone = createShortcut(menuFolder + linkName, target, installDir, target, &err);
      if (!menuDone) postLog(Message(msg::kShortcutMenuFailed).inner("reason", err));
    }
    postLog(desktopDone ? msg::kShortcutDesktopOk : msg::kShortcutDesktopNot);
    postLog(menuDone ? msg::kShortcutMenuOk : msg::kShortcutMenuNot);
  }
  postJobProgress(100);
  return {true, Failure(msg::kDoneOk).arg("dir", installDir)};
}

}  // namespace korvan
