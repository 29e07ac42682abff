// Every text the install job, its steps and the core components below them
// can report, each defined once: a stable key and its Portuguese template.
// A template is literal text with named arguments: {name} a text shown as it
// is (path, URL, entry name), {name:n} a whole number, {name:m} another
// message (the reason of a composed failure). The text is built from the
// definition, and read back into key and arguments against the same table,
// so a page can say it in another language.
//
// Texts that callers join with a subject themselves ("não foi possível abrir
// " + path) keep their lead as a constant; the definition is built from it.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace korvan {

struct MessageDef {
  std::string_view key;
  std::wstring_view pt;
};

// A template built at compile time from a lead constant and the rest.
template <size_t N>
struct FixedText {
  wchar_t chars[N]{};
  constexpr operator std::wstring_view() const { return {chars, N - 1}; }
};
template <size_t A, size_t B>
constexpr FixedText<A + B - 1> joinText(const wchar_t (&lead)[A], const wchar_t (&rest)[B]) {
  FixedText<A + B - 1> out;
  for (size_t i = 0; i + 1 < A; ++i) out.chars[i] = lead[i];
  for (size_t i = 0; i < B; ++i) out.chars[A - 1 + i] = rest[i];
  return out;
}

// --- Leads joined with their subject by the callers ----------------------
inline constexpr wchar_t kCannotOpen[] = L"não foi possível abrir ";
inline constexpr wchar_t kCannotCreate[] = L"não foi possível criar ";
inline constexpr wchar_t kShortcutSaveFailed[] = L"falha ao salvar o atalho em ";
inline constexpr wchar_t kInvalidUrl[] = L"URL inválida: ";
inline constexpr wchar_t kConnectFailed[] = L"falha ao conectar em ";
inline constexpr wchar_t kTooManyRedirects[] = L"muitos redirects em ";
inline constexpr wchar_t kRedirectWithoutLocation[] = L"redirect sem Location em ";
inline constexpr wchar_t kWriteFailed[] = L"erro gravando ";
inline constexpr wchar_t kDownloadFailed[] = L"Falha ao baixar: ";
inline constexpr wchar_t kAnotherInstallRunning[] = L"outra instalação em andamento em ";

// --- Texts without arguments ----------------------------------------------
inline constexpr wchar_t kNoSession[] = L"sessão HTTP não inicializada";
inline constexpr wchar_t kRequestFailed[] = L"falha ao criar requisição";
inline constexpr wchar_t kHeadersFailed[] = L"falha ao adicionar cabeçalhos";
inline constexpr wchar_t kSendFailed[] = L"falha na requisição HTTP";
inline constexpr wchar_t kResponseReadFailed[] = L"erro lendo resposta HTTP";
inline constexpr wchar_t kDownloadReadFailed[] = L"erro lendo dados do download";
inline constexpr wchar_t kBodyReadFailed[] = L"erro lendo dados";
inline constexpr wchar_t kBadEmbeddedOffset[] = L"deslocamento do zip embutido inválido";
inline constexpr wchar_t kReadDuringCopyFailed[] = L"falha ao ler durante a cópia";

namespace msg {
namespace detail {
inline constexpr auto kFileOpen = joinText(kCannotOpen, L"{path}");
inline constexpr auto kFileCreate = joinText(kCannotCreate, L"{path}");
inline constexpr auto kShortcutSave = joinText(kShortcutSaveFailed, L"{path}");
inline constexpr auto kHttpInvalidUrl = joinText(kInvalidUrl, L"{url}");
inline constexpr auto kHttpConnect = joinText(kConnectFailed, L"{host}");
inline constexpr auto kHttpRedirects = joinText(kTooManyRedirects, L"{url}");
inline constexpr auto kHttpNoLocation = joinText(kRedirectWithoutLocation, L"{url}");
inline constexpr auto kHttpWrite = joinText(kWriteFailed, L"{path}");
inline constexpr auto kFailDownload = joinText(kDownloadFailed, L"{reason:m}");
inline constexpr auto kFailBusy = joinText(kAnotherInstallRunning, L"{dir}");
}  // namespace detail

// File layer and shortcuts.
inline constexpr MessageDef kFileOpen{"file.open", detail::kFileOpen};
inline constexpr MessageDef kFileCreate{"file.create", detail::kFileCreate};
inline constexpr MessageDef kShortcutSave{"shortcut.save", detail::kShortcutSave};
inline constexpr MessageDef kShortcutCom{"shortcut.com", L"falha ao criar IShellLink"};

// Downloader.
inline constexpr MessageDef kHttpNoSession{"http.no_session", kNoSession};
inline constexpr MessageDef kHttpInvalidUrl{"http.invalid_url", detail::kHttpInvalidUrl};
inline constexpr MessageDef kHttpConnect{"http.connect", detail::kHttpConnect};
inline constexpr MessageDef kHttpRequest{"http.request", kRequestFailed};
inline constexpr MessageDef kHttpHeaders{"http.headers", kHeadersFailed};
inline constexpr MessageDef kHttpSend{"http.send", kSendFailed};
inline constexpr MessageDef kHttpRedirects{"http.redirects", detail::kHttpRedirects};
inline constexpr MessageDef kHttpNoLocation{"http.redirect_no_location", detail::kHttpNoLocation};
inline constexpr MessageDef kHttpReadResponse{"http.read_response", kResponseReadFailed};
inline constexpr MessageDef kHttpReadDownload{"http.read_download", kDownloadReadFailed};
inline constexpr MessageDef kHttpReadBody{"http.read_body", kBodyReadFailed};
inline constexpr MessageDef kHttpWrite{"http.write", detail::kHttpWrite};
inline constexpr MessageDef kHttpStatus{"http.status", L"HTTP {status:n} em {url}"};
inline constexpr MessageDef kDownloadResume{
    "download.resume", L"  Conexão interrompida; retomando a partir de {mb:n} MB..."};
// An answer in a content coding (gzip, ...) though identity was asked for.
inline constexpr MessageDef kHttpEncoded{"http.encoded",
                                         L"o servidor enviou o arquivo compactado ({encoding}): {url}"};

// Embedded archive.
inline constexpr MessageDef kPackageBadOffset{"package.bad_offset", kBadEmbeddedOffset};
inline constexpr MessageDef kPackageReadCopy{"package.read_copy", kReadDuringCopyFailed};

// Zip reader.
inline constexpr MessageDef kZipCorrupt{"zip.corrupt", L"zip inválido ou corrompido: {path}"};
inline constexpr MessageDef kZipNoSpace{
    "zip.no_space", L"espaço insuficiente em {dir}: {need:n} MB necessários, {free:n} MB livres"};
inline constexpr MessageDef kZipBadPath{"zip.bad_path", L"caminho inválido dentro do zip: {entry}"};
inline constexpr MessageDef kZipNotOpen{"zip.not_open", L"zip não está aberto"};
inline constexpr MessageDef kZipEntryMissing{"zip.entry_missing",
                                             L"arquivo não encontrado dentro do zip: {entry}"};
inline constexpr MessageDef kZipExtractEntry{"zip.extract_entry", L"falha ao extrair {path} do zip"};
// The volume filled while an entry was written.
inline constexpr MessageDef kZipDiskFull{"zip.disk_full", L"disco cheio ao gravar {path}"};
// An entry stored with a compression method nothing here decodes.
inline constexpr MessageDef kZipMethod{"zip.method",
                                       L"método de compressão não suportado: {method} em {entry}"};
// A folder with files in it where the archive has a file: the player's
// files are never deleted.
inline constexpr MessageDef kZipFolderInTheWay{
    "zip.folder_in_the_way",
    L"a pasta {path} está no lugar de um arquivo do jogo e não está vazia: mova ou apague essa "
    L"pasta e tente de novo"};

// The seal: what the archive at a URL must be (its directory's SHA-256 in
// the URL, each file's in the directory). The hint is for the player: the
// server, not the package or the computer, holds other files.
inline constexpr MessageDef kZipSealDirectory{
    "zip.seal_directory",
    L"o arquivo em {url} não confere com o selo deste instalador: os arquivos no servidor não "
    L"são os que este pacote foi feito para instalar"};
inline constexpr MessageDef kZipSealFragment{
    "zip.seal_fragment",
    L"o selo no endereço {url} não é um SHA-256 válido: este pacote foi publicado com defeito"};
inline constexpr MessageDef kZipSealEntry{
    "zip.seal_entry",
    L"o conteúdo de {entry} não confere com o selo do zip: os arquivos não são os que este pacote "
    L"foi feito para instalar"};

// The install job: status lines, log lines, results.
inline constexpr MessageDef kStatusDownloadMain{"status.download_main",
                                                L"Baixando cliente principal..."};
inline constexpr MessageDef kStatusDownloadSound{"status.download_sound", L"Baixando sons do jogo..."};
inline constexpr MessageDef kStatusPrepareEmbedded{"status.prepare_embedded",
                                                   L"Preparando arquivos embutidos..."};
inline constexpr MessageDef kStatusExtract{"status.extract", L"Extraindo arquivos..."};
inline constexpr MessageDef kStatusShortcuts{"status.shortcuts", L"Criando atalhos..."};
inline constexpr MessageDef kDownloadStart{"download.start", L"Baixando de {url} ..."};
inline constexpr MessageDef kDownloadSize{"download.size", L"  {done:n} / {total:n} MB"};
inline constexpr MessageDef kDownloadDone{"download.done", L"Download concluído."};
// A repair or an update: the files already in place are not downloaded again.
inline constexpr MessageDef kDownloadKept{
    "download.kept", L"  {files:n} arquivos já instalados; baixando {fetch:n} MB de {total:n} MB"};
inline constexpr MessageDef kExtractEntry{"extract.entry", L"  [{index:n}/{count:n}] {entry}"};
inline constexpr MessageDef kExtractDone{"extract.done", L"Extração concluída."};
inline constexpr MessageDef kShortcutNoLauncher{
    "shortcut.no_launcher",
    L"[aviso] {exe} não foi encontrado direto na pasta de instalação depois de extrair — confira "
    L"se o .zip publicado não tem uma subpasta extra por dentro. Os atalhos foram criados mesmo "
    L"assim, apontando pra {target}."};
inline constexpr MessageDef kShortcutDesktopFailed{"shortcut.desktop_failed",
                                                   L"[aviso] atalho na área de trabalho: {reason:m}"};
inline constexpr MessageDef kShortcutMenuFailed{"shortcut.menu_failed",
                                                L"[aviso] atalho no menu iniciar: {reason:m}"};
inline constexpr MessageDef kShortcutDesktopOk{"shortcut.desktop_ok",
                                               L"Atalho criado na área de trabalho."};
inline constexpr MessageDef kShortcutDesktopNot{"shortcut.desktop_not",
                                                L"Atalho da área de trabalho NÃO criado."};
inline constexpr MessageDef kShortcutMenuOk{"shortcut.menu_ok", L"Atalho criado no menu iniciar."};
inline constexpr MessageDef kShortcutMenuNot{"shortcut.menu_not",
                                             L"Atalho do menu iniciar NÃO criado."};
inline constexpr MessageDef kFailDownload{"fail.download", detail::kFailDownload};
inline constexpr MessageDef kFailExtract{"fail.extract", L"Falha ao extrair: {reason:m}"};
inline constexpr MessageDef kFailEmbedded{"fail.embedded",
                                          L"Falha ao ler os dados embutidos no instalador: {reason:m}"};
inline constexpr MessageDef kFailBusy{"fail.busy", detail::kFailBusy};
inline constexpr MessageDef kDoneOk{"done.ok", L"Instalação concluída em {dir}"};
}  // namespace msg

// Every definition, in the order a text is recognised against them.
std::span<const MessageDef> messageTable();

// The text of `def` with each argument put in its place; a number is passed
// as its decimal digits, a message as its text. A missing argument is left
// empty.
using MessageArgs = std::initializer_list<std::pair<std::string_view, std::wstring_view>>;
std::wstring formatMessage(const MessageDef& def, MessageArgs args = {});

// A text read back against the table: the first definition it fits, with
// the values in the places of its arguments. An empty key: no definition
// fits (`text` alone stands).
struct Message;
struct MessageArg {
  enum Kind { Text, Number, Inner };
  std::string name;
  Kind kind = Text;
  std::wstring value;
  std::vector<Message> inner;  // one element for Inner
};
struct Message {
  std::string key;
  std::wstring text;
  std::vector<MessageArg> args;
};
Message recognizeMessage(std::wstring_view text);

}  // namespace korvan
