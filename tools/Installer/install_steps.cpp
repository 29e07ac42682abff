// The download, extraction and shortcut steps of an install job, with every
// text they report.
#include <string>
#include <vector>

#include "core/os/file.h"
#include "core/os/failure_cause.h"
#include "core/os/messages.h"
#include "core/http/http_client.h"
#include "core/os/shortcut.h"
#include "core/os/diag_log.h"
#include "core/zip/seal.h"
#include "core/zip/zip_reader.h"
#include "install_job.h"
#include "notifications.h"
#include "pause_gate.h"
#include "progress_budget.h"
#include "transfer_meter.h"

namespace korvan {

namespace {
constexpr uint64_t kSizeLineStep = 5ull * 1024 * 1024;
constexpr uint64_t kMiB = 1024 * 1024;
}  // namespace

bool runDownloadStep(const std::wstring& url, const std::wstring& archivePath,
                     const std::wstring& statusText, int base, int span, bool announced,
                     PauseGate* gate) {
  if (!announced) {
    postStatus(statusText);
    postLog(formatMessage(msg::kDownloadStart, {{"url", url}}));
  }
  HttpClient client;
  client.setGate(gate);
  if (gate) gate->downloading(true);
  TransferMeter meter(gate);
  meter.begin(0);
  uint64_t lastLoggedBytes = 0;
  std::wstring err;
  clearFailureCause();
  const bool ok = client.downloadToFile(
      url, archivePath,
      [&](const DownloadProgressChunk& chunk) {
        int percent = 0;
        if (!downloadPercent(base, span, chunk.downloaded, chunk.total, &percent)) return;
        if (chunk.downloaded - lastLoggedBytes > kSizeLineStep) {
          lastLoggedBytes = chunk.downloaded;
          postLog(formatMessage(msg::kDownloadSize, {{"done", std::to_wstring(chunk.downloaded / kMiB)},
                                                     {"total", std::to_wstring(chunk.total / kMiB)}}));
        }
        // A restart from zero (the file changed) starts the estimate over.
        const TransferFigures& last = meter.figures();
        if (chunk.total != last.bytesTotal || chunk.downloaded < last.bytesDone)
          meter.begin(chunk.total);
        meter.report(percent, chunk.downloaded);
      },
      &err, L"", [](const std::wstring& line) { postLog(line); });
  if (gate) gate->downloading(false);
  if (!ok) {
    const FailureKind cause = lastFailureCause().kind;
    postJobResult({false, formatMessage(msg::kFailDownload, {{"reason", err}}), cause});
    return false;
  }
  postLog(std::wstring(msg::kDownloadDone.pt));
  postJobProgress(base + span);
  return true;
}

bool directoryMatchesSeal(const std::wstring& url, const Sha256Digest& carried,
                          const Sha256Digest* computed) {
  if (computed && *computed == carried) return true;
  diagLog({"seal: the directory of ", url, " hashes to ",
           computed ? sha256Hex(*computed) : std::string("(unreadable)"), ", its URL carries ",
           sha256Hex(carried)});
  postJobResult({false, formatMessage(msg::kFailDownload,
                                      {{"reason", formatMessage(msg::kZipSealDirectory, {{"url", url}})}})});
  return false;
}

namespace {
// The uncompressed bytes before each entry, for the extraction's figures;
// empty when the archive cannot be read (extraction then says why).
std::vector<uint64_t> bytesBeforeEntries(const ZipSource& archive) {
  ZipReader reader;
  if (!reader.open(archive, nullptr)) return {};
  std::vector<uint64_t> before(reader.entryCount() + 1, 0);
  for (uint32_t i = 0; i < reader.entryCount(); ++i)
    before[i + 1] = before[i] + reader.entrySize(i);
  return before;
}
}  // namespace

bool runExtractStep(const ZipSource& archive, const std::wstring& installDir, int base, int span,
                    const std::wstring& url) {
  postStatus(std::wstring(msg::kStatusExtract.pt));
  const std::vector<uint64_t> before = bytesBeforeEntries(archive);
  TransferMeter meter;
  meter.begin(before.empty() ? 0 : before.back());
  ExtractOptions options;
  Sha256Digest carried;
  if (readUrlSeal(url, &carried) == UrlSeal::Sealed) {
    // The directory the download brought, hashed before anything is planned.
    Sha256Digest computed;
    const bool hashed = directorySeal(archive, &computed);
    if (!directoryMatchesSeal(url, carried, hashed ? &computed : nullptr)) return false;
    options.sealed = true;
  }
  std::wstring err;
  clearFailureCause();
  const bool ok = extractZipToFolder(
      archive, installDir,
      [&](const std::wstring& name, uint32_t index, uint32_t count) {
        int percent = 0;
        if (!extractPercent(base, span, index, count, &percent)) return;
        if (index < before.size())
          meter.report(percent, before[index]);
        else
          postJobProgress(percent);
        if (index % 200 == 0)
          postLog(formatMessage(msg::kExtractEntry, {{"index", std::to_wstring(index + 1)},
                                                     {"count", std::to_wstring(count)},
                                                     {"entry", name}}));
      },
      &err, availableBytesOnVolume, options);
  if (!ok) {
    const FailureKind cause = lastFailureCause().kind;
    postJobResult({false, formatMessage(msg::kFailExtract, {{"reason", err}}), cause});
    return false;
  }
  postLog(std::wstring(msg::kExtractDone.pt));
  postJobProgress(base + span);
  return true;
}

void runShortcutStep(const std::wstring& installDir, const std::wstring& exeName) {
  postStatus(std::wstring(msg::kStatusShortcuts.pt));
  bool desktopDone = false, menuDone = false;
  {
    const JobComScope com = enterJobCom();
    const std::wstring target = installDir + kPathSeparator + exeName;
    if (!isExistingFile(target))
      postLog(formatMessage(msg::kShortcutNoLauncher, {{"exe", exeName}, {"target", target}}));
    const std::wstring desktop = desktopFolderPath();
    const std::wstring programs = programsFolderPath();
    const std::wstring linkName = std::wstring(1, kPathSeparator) + L"Korvan" + kShortcutExtension;
    std::wstring err;
    if (!desktop.empty()) {
      desktopDone = createShortcut(desktop + linkName, target, installDir, target, &err);
      if (!desktopDone) postLog(formatMessage(msg::kShortcutDesktopFailed, {{"reason", err}}));
    }
    if (!programs.empty()) {
      const std::wstring menuFolder = programs + kPathSeparator + L"Korvan";
      createDirectories(menuFolder);
      menuDone = createShortcut(menuFolder + linkName, target, installDir, target, &err);
      if (!menuDone) postLog(formatMessage(msg::kShortcutMenuFailed, {{"reason", err}}));
    }
    postLog(std::wstring(desktopDone ? msg::kShortcutDesktopOk.pt : msg::kShortcutDesktopNot.pt));
    postLog(std::wstring(menuDone ? msg::kShortcutMenuOk.pt : msg::kShortcutMenuNot.pt));
  }
  postJobProgress(100);
  postJobResult({true, formatMessage(msg::kDoneOk, {{"dir", installDir}})});
}

}  // namespace korvan
