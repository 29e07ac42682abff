// The install job's texts: its status lines, log lines and results, in the
// installer's Portuguese (core/os/messages.h says how a template reads).
#pragma once

#include "core/os/messages.h"

namespace korvan::msg {

// Status texts go through postStatus and also become "stage:" lines in the diagnostics log.
inline constexpr MessageDef kStatusDownloadMain{"status.download_main",
                                                L"Baixando cliente principal..."};
inline constexpr MessageDef kStatusDownloadSound{"status.download_sound",
                                                 L"Baixando sons do jogo..."};
inline constexpr MessageDef kStatusPrepareEmbedded{"status.prepare_embedded",
                                                   L"Preparando arquivos embutidos..."};
inline constexpr MessageDef kStatusExtract{"status.extract", L"Extraindo arquivos..."};
inline constexpr MessageDef kStatusShortcuts{"status.shortcuts", L"Criando atalhos..."};
// runDownloadStep fills {url} with arg. It does not post this line when the stream step already
// announced the download.
inline constexpr MessageDef kDownloadStart{"download.start", L"Baixando de {url} ..."};
// Callers fill the ":n" fields with num, here whole MiB from integer division.
inline constexpr MessageDef kDownloadSize{"download.size", L"  {done:n} / {total:n} MB"};
inline constexpr MessageDef kDownloadDone{"download.done", L"Download concluído."};
// A repair or an update: the files already in place are not downloaded again.
inline constexpr MessageDef kDownloadKept{
    "download.kept", L"  {files:n} arquivos já instalados; baixando {fetch:n} MB de {total:n} MB"};
// {index} is one-based (index + 1). The line is posted for every 200th entry only.
inline constexpr MessageDef kExtractEntry{"extract.entry", L"  [{index:n}/{count:n}] {entry}"};
inline constexpr MessageDef kExtractDone{"extract.done", L"Extração concluída."};
// Posted when the launcher is not found at the install folder plus separator plus exe name.
// {target} is that full path, and the shortcuts are still created with it.
inline constexpr MessageDef kShortcutNoLauncher{
    "shortcut.no_launcher",
    L"[aviso] {exe} não foi encontrado direto na pasta de instalação depois de extrair — confira "
    L"se o .zip publicado não tem uma subpasta extra por dentro. Os atalhos foram criados mesmo "
    L"assim, apontando pra {target}."};
// {reason:m} is filled by inner with the createShortcut failure. The install still succeeds.
inline constexpr MessageDef kShortcutDesktopFailed{
    "shortcut.desktop_failed", L"[aviso] atalho na área de trabalho: {reason:m}"};
inline constexpr MessageDef kShortcutMenuFailed{"shortcut.menu_failed",
                                                L"[aviso] atalho no menu iniciar: {reason:m}"};
inline constexpr MessageDef kShortcutDesktopOk{"shortcut.desktop_ok",
                                               L"Atalho criado na área de trabalho."};
inline constexpr MessageDef kShortcutDesktopNot{"shortcut.desktop_not",
                                                L"Atalho da área de trabalho NÃO criado."};
inline constexpr MessageDef kShortcutMenuOk{"shortcut.menu_ok", L"Atalho criado no menu iniciar."};
inline constexpr MessageDef kShortcutMenuNot{"shortcut.menu_not",
                                             L"Atalho do menu iniciar NÃO criado."};
// Failure::wrap puts the step's own failure into the ":m" field "reason", so the nested message's
// text follows the prefix.
inline constexpr MessageDef kFailDownload{"fail.download", L"Falha ao baixar: {reason:m}"};
inline constexpr MessageDef kFailExtract{"fail.extract", L"Falha ao extrair: {reason:m}"};
// Used when the embedded archive's range or the installer's own file cannot be read, before any
// extraction.
inline constexpr MessageDef kFailEmbedded{
    "fail.embedded", L"Falha ao ler os dados embutidos no instalador: {reason:m}"};
// The final result when another install holds the folder's lock; nothing in the folder is touched.
inline constexpr MessageDef kFailBusy{"fail.busy", L"outra instalação em andamento em {dir}"};
// The message of the one successful result, which runShortcutStep returns.
inline constexpr MessageDef kDoneOk{"done.ok", L"Instalação concluída em {dir}"};

// Lists each definition of this file. message_registry.h places this table in kMessageTables, so a
// new text must be added here for the message test and the page's tests to see it.
inline constexpr MessageDef kJobMessages[] = {
    kStatusDownloadMain,
    kStatusDownloadSound,
    kStatusPrepareEmbedded,
    kStatusExtract,
    kStatusShortcuts,
    kDownloadStart,
    kDownloadSize,
    kDownloadDone,
    kDownloadKept,
    kExtractEntry,
    kExtractDone,
    kShortcutNoLauncher,
    kShortcutDesktopFailed,
    kShortcutMenuFailed,
    kShortcutDesktopOk,
    kShortcutDesktopNot,
    kShortcutMenuOk,
    kShortcutMenuNot,
    kFailDownload,
    kFailExtract,
    kFailEmbedded,
    kFailBusy,
    kDoneOk,
};

}  // namespace korvan::msg
