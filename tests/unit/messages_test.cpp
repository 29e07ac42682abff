// The message table: each definition gives its exact Portuguese text from
// its arguments, and that text reads back as the same key and arguments.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/os/messages.h"

namespace korvan {
namespace {

using namespace msg;

struct Arg {
  std::string name;
  std::wstring value;
};
struct Case {
  MessageDef def;
  std::vector<Arg> args;
  const wchar_t* text;
};

// One case per definition, with the fixed Portuguese texts written out.
std::vector<Case> cases() {
  const std::wstring connect = L"falha ao conectar em cdn.exemplo.com";
  return {
      {kFileOpen, {{"path", L"C:\\Korvan\\a.zip"}}, L"não foi possível abrir C:\\Korvan\\a.zip"},
      {kFileCreate, {{"path", L"/tmp/x"}}, L"não foi possível criar /tmp/x"},
      {kShortcutSave, {{"path", L"D:\\Korvan.lnk"}}, L"falha ao salvar o atalho em D:\\Korvan.lnk"},
      {kShortcutCom, {}, L"falha ao criar IShellLink"},
      {kHttpNoSession, {}, L"sessão HTTP não inicializada"},
      {kHttpInvalidUrl, {{"url", L"ftp://h/m.zip"}}, L"URL inválida: ftp://h/m.zip"},
      {kHttpConnect, {{"host", L"cdn.exemplo.com"}}, L"falha ao conectar em cdn.exemplo.com"},
      {kHttpRequest, {}, L"falha ao criar requisição"},
      {kHttpHeaders, {}, L"falha ao adicionar cabeçalhos"},
      {kHttpSend, {}, L"falha na requisição HTTP"},
      {kHttpRedirects, {{"url", L"http://h/a"}}, L"muitos redirects em http://h/a"},
      {kHttpNoLocation, {{"url", L"http://h/a"}}, L"redirect sem Location em http://h/a"},
      {kHttpReadResponse, {}, L"erro lendo resposta HTTP"},
      {kHttpReadDownload, {}, L"erro lendo dados do download"},
      {kHttpReadBody, {}, L"erro lendo dados"},
      {kHttpWrite, {{"path", L"/tmp/K.zip"}}, L"erro gravando /tmp/K.zip"},
      {kHttpStatus, {{"status", L"404"}, {"url", L"http://h/m.zip"}}, L"HTTP 404 em http://h/m.zip"},
      {kDownloadResume, {{"mb", L"12"}}, L"  Conexão interrompida; retomando a partir de 12 MB..."},
      {kPackageBadOffset, {}, L"deslocamento do zip embutido inválido"},
      {kPackageReadCopy, {}, L"falha ao ler durante a cópia"},
      {kZipCorrupt, {{"path", L"/tmp/m.zip"}}, L"zip inválido ou corrompido: /tmp/m.zip"},
      {kZipNoSpace, {{"dir", L"C:\\Jogos: novos"}, {"need", L"900"}, {"free", L"12"}},
       L"espaço insuficiente em C:\\Jogos: novos: 900 MB necessários, 12 MB livres"},
      {kZipBadPath, {{"entry", L"../x.dll"}}, L"caminho inválido dentro do zip: ../x.dll"},
      {kZipNotOpen, {}, L"zip não está aberto"},
      {kZipEntryMissing, {{"entry", L"a/b.txt"}}, L"arquivo não encontrado dentro do zip: a/b.txt"},
      {kZipExtractEntry, {{"path", L"C:\\K\\do zip\\a.dll"}},
       L"falha ao extrair C:\\K\\do zip\\a.dll do zip"},
      {kZipDiskFull,
       {{"path", L"D:\\K\\data\\f00.bin"}},
       L"disco cheio ao gravar D:\\K\\data\\f00.bin"},
      {kZipMethod,
       {{"method", L"Deflate64 (9)"}, {"entry", L"data/a em b.pak"}},
       L"método de compressão não suportado: Deflate64 (9) em data/a em b.pak"},
      {kZipFolderInTheWay,
       {{"path", L"C:\\K\\cfg"}},
       L"a pasta C:\\K\\cfg está no lugar de um arquivo do jogo e não está vazia: mova ou apague "
       L"essa pasta e tente de novo"},
      {kZipSealDirectory,
       {{"url", L"https://cdn/K.zip#sha256=ab"}},
       L"o arquivo em https://cdn/K.zip#sha256=ab não confere com o selo deste instalador: os "
       L"arquivos no servidor não são os que este pacote foi feito para instalar"},
      {kZipSealFragment,
       {{"url", L"https://cdn/K.zip#sha256=xy"}},
       L"o selo no endereço https://cdn/K.zip#sha256=xy não é um SHA-256 válido: este pacote foi "
       L"publicado com defeito"},
      {kZipSealEntry,
       {{"entry", L"data/a.pak"}},
       L"o conteúdo de data/a.pak não confere com o selo do zip: os arquivos não são os que este "
       L"pacote foi feito para instalar"},
      {kStatusDownloadMain, {}, L"Baixando cliente principal..."},
      {kStatusDownloadSound, {}, L"Baixando sons do jogo..."},
      {kStatusPrepareEmbedded, {}, L"Preparando arquivos embutidos..."},
      {kStatusExtract, {}, L"Extraindo arquivos..."},
      {kStatusShortcuts, {}, L"Criando atalhos..."},
      {kDownloadStart, {{"url", L"http://h/m.zip"}}, L"Baixando de http://h/m.zip ..."},
      {kDownloadSize, {{"done", L"5"}, {"total", L"1200"}}, L"  5 / 1200 MB"},
      {kDownloadDone, {}, L"Download concluído."},
      {kDownloadKept, {{"files", L"1980"}, {"fetch", L"6"}, {"total", L"600"}},
       L"  1980 arquivos já instalados; baixando 6 MB de 600 MB"},
      {kExtractEntry, {{"index", L"201"}, {"count", L"4000"}, {"entry", L"data/[1]/a b.pak"}},
       L"  [201/4000] data/[1]/a b.pak"},
      {kExtractDone, {}, L"Extração concluída."},
      {kShortcutNoLauncher, {{"exe", L"Launcher.exe"}, {"target", L"C:\\K\\Launcher.exe"}},
       L"[aviso] Launcher.exe não foi encontrado direto na pasta de instalação depois de extrair — "
       L"confira se o .zip publicado não tem uma subpasta extra por dentro. Os atalhos foram "
       L"criados mesmo assim, apontando pra C:\\K\\Launcher.exe."},
      {kShortcutDesktopFailed, {{"reason", L"falha ao criar IShellLink"}},
       L"[aviso] atalho na área de trabalho: falha ao criar IShellLink"},
      {kShortcutMenuFailed, {{"reason", L"falha ao salvar o atalho em M"}},
       L"[aviso] atalho no menu iniciar: falha ao salvar o atalho em M"},
      {kShortcutDesktopOk, {}, L"Atalho criado na área de trabalho."},
      {kShortcutDesktopNot, {}, L"Atalho da área de trabalho NÃO criado."},
      {kShortcutMenuOk, {}, L"Atalho criado no menu iniciar."},
      {kShortcutMenuNot, {}, L"Atalho do menu iniciar NÃO criado."},
      {kHttpEncoded, {{"encoding", L"gzip"}, {"url", L"https://cdn/m.zip"}},
       L"o servidor enviou o arquivo compactado (gzip): https://cdn/m.zip"},
      {kFailDownload, {{"reason", connect}}, L"Falha ao baixar: falha ao conectar em cdn.exemplo.com"},
      {kFailExtract, {{"reason", L"zip inválido ou corrompido: /t/m.zip"}},
       L"Falha ao extrair: zip inválido ou corrompido: /t/m.zip"},
      {kFailEmbedded, {{"reason", L"deslocamento do zip embutido inválido"}},
       L"Falha ao ler os dados embutidos no instalador: deslocamento do zip embutido inválido"},
      {kFailBusy, {{"dir", L"C:\\Korvan"}}, L"outra instalação em andamento em C:\\Korvan"},
      {kDoneOk, {{"dir", L"C:\\Korvan"}}, L"Instalação concluída em C:\\Korvan"},
  };
}

std::wstring format(const Case& c) {
  switch (c.args.size()) {
    case 0: return formatMessage(c.def);
    case 1: return formatMessage(c.def, {{c.args[0].name, c.args[0].value}});
    case 2:
      return formatMessage(c.def, {{c.args[0].name, c.args[0].value}, {c.args[1].name, c.args[1].value}});
    default:
      return formatMessage(c.def, {{c.args[0].name, c.args[0].value},
                                   {c.args[1].name, c.args[1].value},
                                   {c.args[2].name, c.args[2].value}});
  }
}

TEST(Messages, EachDefinitionGivesItsTextAndReadsBackAsItself) {
  std::set<std::string> covered;
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.def.key);
    covered.insert(std::string(c.def.key));
    const std::wstring text = format(c);
    EXPECT_EQ(text, c.text);
    const Message m = recognizeMessage(text);
    EXPECT_EQ(m.key, c.def.key);
    EXPECT_EQ(m.text, text);
    ASSERT_EQ(m.args.size(), c.args.size());
    for (size_t i = 0; i < c.args.size(); ++i) {
      EXPECT_EQ(m.args[i].name, c.args[i].name);
      EXPECT_EQ(m.args[i].value, c.args[i].value);
    }
  }
  // Every definition the page may receive has its case above, and keys are unique.
  std::set<std::string> keys;
  for (const MessageDef& def : messageTable()) {
    EXPECT_TRUE(covered.count(std::string(def.key))) << def.key;
    EXPECT_TRUE(keys.insert(std::string(def.key)).second) << "repeated key " << def.key;
  }
}

TEST(Messages, LeadsJoinedByCallersReadAsTheirDefinitions) {
  struct Lead {
    std::wstring text;
    const char* key;
  };
  const Lead leads[] = {
      {kCannotOpen + std::wstring(L"a"), "file.open"},
      {kCannotCreate + std::wstring(L"a"), "file.create"},
      {kShortcutSaveFailed + std::wstring(L"a"), "shortcut.save"},
      {kInvalidUrl + std::wstring(L"a"), "http.invalid_url"},
      {kConnectFailed + std::wstring(L"a"), "http.connect"},
      {kTooManyRedirects + std::wstring(L"a"), "http.redirects"},
      {kRedirectWithoutLocation + std::wstring(L"a"), "http.redirect_no_location"},
      {kWriteFailed + std::wstring(L"a"), "http.write"},
      {kDownloadFailed + std::wstring(L"a"), "fail.download"},
      {kAnotherInstallRunning + std::wstring(L"a"), "fail.busy"},
  };
  for (const Lead& lead : leads) EXPECT_EQ(recognizeMessage(lead.text).key, lead.key);
}

TEST(Messages, ComposedFailuresCarryTheirReasonsMeaning) {
  const Message m = recognizeMessage(L"Falha ao baixar: HTTP 503 em http://h/m.zip");
  ASSERT_EQ(m.key, "fail.download");
  ASSERT_EQ(m.args.size(), 1u);
  EXPECT_EQ(m.args[0].kind, MessageArg::Inner);
  ASSERT_EQ(m.args[0].inner.size(), 1u);
  const Message& inner = m.args[0].inner[0];
  EXPECT_EQ(inner.key, "http.status");
  ASSERT_EQ(inner.args.size(), 2u);
  EXPECT_EQ(inner.args[0].kind, MessageArg::Number);
  EXPECT_EQ(inner.args[0].value, L"503");
  EXPECT_EQ(inner.args[1].value, L"http://h/m.zip");

  // A reason no definition fits stays a text; the outer line keeps its key.
  const Message unknown = recognizeMessage(L"Falha ao extrair: algo novo");
  EXPECT_EQ(unknown.key, "fail.extract");
  EXPECT_EQ(unknown.args[0].inner[0].key, "");
  EXPECT_EQ(unknown.args[0].inner[0].text, L"algo novo");
}

TEST(Messages, TextsThatFitNoDefinitionHaveNoKey) {
  for (const wchar_t* text : {L"", L"linha", L"  x / 12 MB", L"HTTP abc em u", L"Download concluído"})
    EXPECT_EQ(recognizeMessage(text).key, "") << text;
}

}  // namespace
}  // namespace korvan
