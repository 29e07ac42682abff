// The download, extraction and shortcut steps of an install job, with every
// text they report.
#include <string>

#include "core/http/http_client.h"
#include "core/os/error_text.h"
#include "core/os/failure.h"
#include "core/os/file.h"
#include "core/os/shortcut.h"
#include "core/zip/zip_reader.h"
#include "install_job.h"
#include "job_messages.h"
#include "notifications.h"
#include "progress_budget.h"

namespace korvan {

namespace {
constexpr uint64_t kSizeLineStep = 5ull * 1024 * 1024;
constexpr uint64_t kMiB = 1024 * 1024;
}  // namespace

bool runDownloadStep(const std::wstring& url, const std::wstring& archivePath,
                     const Message& statusText, int base, int span, Failure* errorOut,
                     bool announced) {
  if (!announced) {
    postStatus(statusText);
    postLog(Message(msg::kDownloadStart).arg("url", url));
  }
  HttpClient client;
  uint64_t lastLoggedBytes = 0;
  Failure err;
  const bool ok = client.downloadToFile(
      url, archivePath,
      [&](const DownloadProgressChunk& chunk) {
        int percent = 0;
        if (!downloadPercent(base, span, chunk.downloaded, chunk.total, &percent)) return;
        if (chunk.downloaded - lastLoggedBytes > kSizeLineStep) {
          lastLoggedBytes = chunk.downloaded;
          postLog(Message(msg::kDownloadSize)
                      .num("done", chunk.downloaded / kMiB)
                      .num("total", chunk.total / kMiB));
        }
        postJobProgress(percent);
      },
      &err, L"", [](const Message& line) { postLog(line); });
  if (!ok) {
    setError(errorOut, Failure::wrap(msg::kFailDownload, "reason", std::move(err)));
    return false;
  }
  postLog(msg::kDownloadDone);
  postJobProgress(base + span);
  return true;
}

bool runExtractStep(const ZipSource& archive, const std::wstring& installDir, int base, int span,
                    Failure* errorOut) {
  postStatus(msg::kStatusExtract);
  Failure err;
  const bool ok = extractZipToFolder(
      archive, installDir,
      [&](const std::wstring& name, uint32_t index, uint32_t count) {
        int percent = 0;
        if (!extractPercent(base, span, index, count, &percent)) return;
        postJobProgress(percent);
        if (index % 200 == 0)
          postLog(Message(msg::kExtractEntry)
                      .num("index", index + 1uLL)
                      .num("count", count)
                      .arg("entry", name));
      },
      &err);
  if (!ok) {
    setError(errorOut, Failure::wrap(msg::kFailExtract, "reason", std::move(err)));
    return false;
  }
  postLog(msg::kExtractDone);
  postJobProgress(base + span);
  return true;
}

InstallResult runShortcutStep(const std::wstring& installDir, const std::wstring& exeName) {
  postStatus(msg::kStatusShortcuts);
  bool desktopDone = false, menuDone = false;
  {
    const JobComScope com = enterJobCom();
    const std::wstring target = installDir + kPathSeparator + exeName;
    if (!isExistingFile(target))
      postLog(Message(msg::kShortcutNoLauncher).arg("exe", exeName).arg("target", target));
    const std::wstring desktop = desktopFolderPath();
    const std::wstring programs = programsFolderPath();
    const std::wstring linkName = std::wstring(1, kPathSeparator) + L"Korvan" + kShortcutExtension;
    Failure err;
    if (!desktop.empty()) {
      desktopDone = createShortcut(desktop + linkName, target, installDir, target, &err);
      if (!desktopDone) postLog(Message(msg::kShortcutDesktopFailed).inner("reason", err));
    }
    if (!programs.empty()) {
      const std::wstring menuFolder = programs + kPathSeparator + L"Korvan";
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
