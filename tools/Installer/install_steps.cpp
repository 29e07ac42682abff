// The download, extraction and shortcut steps of an install job, with every
// text they report.
#include <string>

#include "core/os/file.h"
#include "core/http/http_client.h"
#include "core/os/shortcut.h"
#include "core/zip/zip_reader.h"
#include "install_job.h"
#include "notifications.h"
#include "progress_budget.h"

namespace korvan {

namespace {
constexpr uint64_t kSizeLineStep = 5ull * 1024 * 1024;
constexpr uint64_t kMiB = 1024 * 1024;
}  // namespace

const wchar_t kDownloadFailed[] = L"Falha ao baixar: ";

bool runDownloadStep(const std::wstring& url, const std::wstring& archivePath,
                     const std::wstring& statusText, int base, int span) {
  postStatus(statusText);
  postLog(L"Baixando de " + url + L" ...");
  HttpClient client;
  uint64_t lastLoggedBytes = 0;
  std::wstring err;
  const bool ok = client.downloadToFile(
      url, archivePath,
      [&](const DownloadProgressChunk& chunk) {
        int percent = 0;
        if (!downloadPercent(base, span, chunk.downloaded, chunk.total, &percent)) return;
        if (chunk.downloaded - lastLoggedBytes > kSizeLineStep) {
          lastLoggedBytes = chunk.downloaded;
          postLog(L"  " + std::to_wstring(chunk.downloaded / kMiB) + L" / " +
                  std::to_wstring(chunk.total / kMiB) + L" MB");
        }
        postProgress(percent);
      },
      &err, L"", [](const std::wstring& line) { postLog(line); });
  if (!ok) {
    postJobResult({false, kDownloadFailed + err});
    return false;
  }
  postLog(L"Download concluído.");
  postProgress(base + span);
  return true;
}

bool runExtractStep(const ZipSource& archive, const std::wstring& installDir, int base, int span) {
  postStatus(L"Extraindo arquivos...");
  std::wstring err;
  const bool ok = extractZipToFolder(
      archive, installDir,
      [&](const std::wstring& name, uint32_t index, uint32_t count) {
        int percent = 0;
        if (!extractPercent(base, span, index, count, &percent)) return;
        postProgress(percent);
        if (index % 200 == 0)
          postLog(L"  [" + std::to_wstring(index + 1) + L"/" + std::to_wstring(count) + L"] " +
                  name);
      },
      &err);
  if (!ok) {
    postJobResult({false, L"Falha ao extrair: " + err});
    return false;
  }
  postLog(L"Extração concluída.");
  postProgress(base + span);
  return true;
}

void runShortcutStep(const std::wstring& installDir, const std::wstring& exeName) {
  postStatus(L"Criando atalhos...");
  bool desktopDone = false, menuDone = false;
  {
    const JobComScope com = enterJobCom();
    const std::wstring target = installDir + kPathSeparator + exeName;
    if (!isExistingFile(target))
      postLog(L"[aviso] " + exeName +
              L" não foi encontrado direto na pasta de instalação depois de extrair — confira se "
              L"o .zip publicado não tem uma subpasta extra por dentro. Os atalhos foram criados "
              L"mesmo assim, apontando pra " +
              target + L".");
    const std::wstring desktop = desktopFolderPath();
    const std::wstring programs = programsFolderPath();
    const std::wstring linkName = std::wstring(1, kPathSeparator) + L"Korvan" + kShortcutExtension;
    std::wstring err;
    if (!desktop.empty()) {
      desktopDone = createShortcut(desktop + linkName, target, installDir, target, &err);
      if (!desktopDone) postLog(L"[aviso] atalho na área de trabalho: " + err);
    }
    if (!programs.empty()) {
      const std::wstring menuFolder = programs + kPathSeparator + L"Korvan";
      createDirectories(menuFolder);
      menuDone = createShortcut(menuFolder + linkName, target, installDir, target, &err);
      if (!menuDone) postLog(L"[aviso] atalho no menu iniciar: " + err);
    }
    postLog(desktopDone ? L"Atalho criado na área de trabalho."
                        : L"Atalho da área de trabalho NÃO criado.");
    postLog(menuDone ? L"Atalho criado no menu iniciar." : L"Atalho do menu iniciar NÃO criado.");
  }
  postProgress(100);
  postJobResult({true, L"Instalação concluída em " + installDir});
}

}  // namespace korvan
