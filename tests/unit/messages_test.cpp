// The message tables: each definition gives its exact Portuguese text from
// its arguments (and korvan-pack's English where it has one); every table
// the installer posts from is in the registry, with unique keys.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/os/failure.h"
#include "message_registry.h"
#include "pack_messages.h"

namespace korvan {
namespace {

using namespace msg;

// Each case pairs a built message value with the exact wide text its Portuguese rendering must
// equal. The value keeps its definition's key, which the test uses to record which definitions
// have a case.
struct Case {
  Message value;
  const wchar_t* text;
};

// Wraps a definition in a fresh Message so each case can chain arg, num and inner calls onto it.
Message m(const MessageDef& def) { return Message(def); }

// One case per definition, with the fixed Portuguese texts written out.
std::vector<Case> cases() {
  // Built once and used twice: as the kHttpConnect case and as the reason inside the kFailDownload
  // case. Both cases therefore show the same host.
  const Message connect = m(kHttpConnect).arg("host", L"cdn.exemplo.com");
  // Each expected text is the template with its arguments put in place. For example, kZipNoSpace
  // with dir "C:\Jogos: novos", need 900 and free 12 must give "espaço insuficiente em C:\Jogos:
  // novos: 900 MB necessários, 12 MB livres": the colon inside the argument is copied as text, and
  // numbers come out as plain digits with no separators. In the inner cases, the reason's own
  // rendered text replaces its placeholder.
  return {
      {m(kFileOpen).arg("path", L"C:\\Korvan\\a.zip"), L"não foi possível abrir C:\\Korvan\\a.zip"},
      {m(kFileCreate).arg("path", L"/tmp/x"), L"não foi possível criar /tmp/x"},
      {m(kShortcutSave).arg("path", L"D:\\Korvan.lnk"),
       L"falha ao salvar o atalho em D:\\Korvan.lnk"},
      {m(kShortcutCom), L"falha ao criar IShellLink"},
      {m(kHttpNoSession), L"sessão HTTP não inicializada"},
      {m(kHttpInvalidUrl).arg("url", L"ftp://h/m.zip"), L"URL inválida: ftp://h/m.zip"},
      {connect, L"falha ao conectar em cdn.exemplo.com"},
      {m(kHttpRequest), L"falha ao criar requisição"},
      {m(kHttpHeaders), L"falha ao adicionar cabeçalhos"},
      {m(kHttpSend), L"falha na requisição HTTP"},
      {m(kHttpRedirects).arg("url", L"http://h/a"), L"muitos redirects em http://h/a"},
      {m(kHttpNoLocation).arg("url", L"http://h/a"), L"redirect sem Location em http://h/a"},
      {m(kHttpReadResponse), L"erro lendo resposta HTTP"},
      {m(kHttpReadDownload), L"erro lendo dados do download"},
      {m(kHttpReadBody), L"erro lendo dados"},
      {m(kHttpWrite).arg("path", L"/tmp/K.zip"), L"erro gravando /tmp/K.zip"},
      {m(kHttpStatus).num("status", 404).arg("url", L"http://h/m.zip"),
       L"HTTP 404 em http://h/m.zip"},
      {m(kDownloadResume).num("mb", 12), L"  Conexão interrompida; retomando a partir de 12 MB..."},
      {m(kPackageBadOffset), L"deslocamento do zip embutido inválido"},
      {m(kPackageReadCopy), L"falha ao ler durante a cópia"},
      {m(kZipCorrupt).arg("path", L"/tmp/m.zip"), L"zip inválido ou corrompido: /tmp/m.zip"},
      {m(kZipNoSpace).arg("dir", L"C:\\Jogos: novos").num("need", 900).num("free", 12),
       L"espaço insuficiente em C:\\Jogos: novos: 900 MB necessários, 12 MB livres"},
      {m(kZipBadPath).arg("entry", L"../x.dll"), L"caminho inválido dentro do zip: ../x.dll"},
      {m(kZipNotOpen), L"zip não está aberto"},
      {m(kZipEntryMissing).arg("entry", L"a/b.txt"),
       L"arquivo não encontrado dentro do zip: a/b.txt"},
      {m(kZipExtractEntry).arg("path", L"C:\\K\\do zip\\a.dll"),
       L"falha ao extrair C:\\K\\do zip\\a.dll do zip"},
      {m(kZipDiskFull).arg("path", L"D:\\K\\data\\f00.bin"),
       L"disco cheio ao gravar D:\\K\\data\\f00.bin"},
      {m(kZipMethod).arg("method", L"Deflate64 (9)").arg("entry", L"data/a em b.pak"),
       L"método de compressão não suportado: Deflate64 (9) em data/a em b.pak"},
      {m(kZipFolderInTheWay).arg("path", L"C:\\K\\cfg"),
       L"a pasta C:\\K\\cfg está no lugar de um arquivo do jogo e não está vazia: mova ou apague "
       L"essa pasta e tente de novo"},
      {m(kZipSealDirectory).arg("url", L"https://cdn/K.zip#sha256=ab"),
       L"o arquivo em https://cdn/K.zip#sha256=ab não confere com o selo deste instalador: os "
       L"arquivos no servidor não são os que este pacote foi feito para instalar"},
      {m(kZipSealFragment).arg("url", L"https://cdn/K.zip#sha256=xy"),
       L"o selo no endereço https://cdn/K.zip#sha256=xy não é um SHA-256 válido: este pacote foi "
       L"publicado com defeito"},
      {m(kZipSealEntry).arg("entry", L"data/a.pak"),
       L"o conteúdo de data/a.pak não confere com o selo do zip: os arquivos não são os que este "
       L"pacote foi feito para instalar"},
      {m(kStatusDownloadMain), L"Baixando cliente principal..."},
      {m(kStatusDownloadSound), L"Baixando sons do jogo..."},
      {m(kStatusPrepareEmbedded), L"Preparando arquivos embutidos..."},
      {m(kStatusExtract), L"Extraindo arquivos..."},
      {m(kStatusShortcuts), L"Criando atalhos..."},
      {m(kDownloadStart).arg("url", L"http://h/m.zip"), L"Baixando de http://h/m.zip ..."},
      {m(kDownloadSize).num("done", 5).num("total", 1200), L"  5 / 1200 MB"},
      {m(kDownloadDone), L"Download concluído."},
      {m(kDownloadKept).num("files", 1980).num("fetch", 6).num("total", 600),
       L"  1980 arquivos já instalados; baixando 6 MB de 600 MB"},
      {m(kExtractEntry).num("index", 201).num("count", 4000).arg("entry", L"data/[1]/a b.pak"),
       L"  [201/4000] data/[1]/a b.pak"},
      {m(kExtractDone), L"Extração concluída."},
      {m(kShortcutNoLauncher).arg("exe", L"Launcher.exe").arg("target", L"C:\\K\\Launcher.exe"),
       L"[aviso] Launcher.exe não foi encontrado direto na pasta de instalação depois de extrair — "
       L"confira se o .zip publicado não tem uma subpasta extra por dentro. Os atalhos foram "
       L"criados mesmo assim, apontando pra C:\\K\\Launcher.exe."},
      {m(kShortcutDesktopFailed).inner("reason", m(kShortcutCom)),
       L"[aviso] atalho na área de trabalho: falha ao criar IShellLink"},
      {m(kShortcutMenuFailed).inner("reason", m(kShortcutSave).arg("path", L"M")),
       L"[aviso] atalho no menu iniciar: falha ao salvar o atalho em M"},
      {m(kShortcutDesktopOk), L"Atalho criado na área de trabalho."},
      {m(kShortcutDesktopNot), L"Atalho da área de trabalho NÃO criado."},
      {m(kShortcutMenuOk), L"Atalho criado no menu iniciar."},
      {m(kShortcutMenuNot), L"Atalho do menu iniciar NÃO criado."},
      {m(kHttpEncoded).arg("encoding", L"gzip").arg("url", L"https://cdn/m.zip"),
       L"o servidor enviou o arquivo compactado (gzip): https://cdn/m.zip"},
      {m(kFailDownload).inner("reason", connect),
       L"Falha ao baixar: falha ao conectar em cdn.exemplo.com"},
      {m(kFailExtract).inner("reason", m(kZipCorrupt).arg("path", L"/t/m.zip")),
       L"Falha ao extrair: zip inválido ou corrompido: /t/m.zip"},
      {m(kFailEmbedded).inner("reason", m(kPackageBadOffset)),
       L"Falha ao ler os dados embutidos no instalador: deslocamento do zip embutido inválido"},
      {m(kFailBusy).arg("dir", L"C:\\Korvan"), L"outra instalação em andamento em C:\\Korvan"},
      {m(kDoneOk).arg("dir", L"C:\\Korvan"), L"Instalação concluída em C:\\Korvan"},
      {m(kPackFooterWrite), L"falha ao escrever o rodapé do instalador"},
      {m(kPackCopyWrite), L"falha ao escrever durante a cópia"},
      {m(kPackStubOpen).arg("path", L"/p/stub.exe"), L"não foi possível abrir o stub /p/stub.exe"},
      {m(kPackStubSize), L"não foi possível ler o tamanho do stub"},
      {m(kPackZipSize), L"não foi possível ler o tamanho do zip"},
  };
}

// Checks both directions: every case renders exactly, and every definition in every table has a
// case.
TEST(Messages, EachDefinitionGivesItsText) {
  std::set<std::string> covered;
  for (const Case& c : cases()) {
    // Labels any failure inside this iteration with the case's key, so a wrong text points
    // straight at its definition.
    SCOPED_TRACE(std::string(c.value.key()));
    // Records the keys that have a case; check later looks each table key up in this set.
    covered.insert(std::string(c.value.key()));
    EXPECT_EQ(c.value.text(), c.text);
  }
  // Every definition of every table has its case above, and keys are unique.
  std::set<std::string> keys;
  // For one table, each definition must have a case. A false result from keys.insert means the
  // same key already came from this table or an earlier one.
  const auto check = [&](std::span<const MessageDef> table) {
    for (const MessageDef& def : table) {
      EXPECT_TRUE(covered.count(std::string(def.key))) << def.key;
      EXPECT_TRUE(keys.insert(std::string(def.key)).second) << "repeated key " << def.key;
    }
  };
  // kPackMessages is checked after the registry tables. If it were also listed in kMessageTables,
  // each of its keys would be reported as repeated.
  for (const std::span<const MessageDef> table : kMessageTables) check(table);
  check(kPackMessages);
  // covered already holds every table key, so a larger covered set means some case uses a key that
  // no table defines. Two cases for one key collapse into one entry and are not caught here.
  EXPECT_EQ(keys.size(), covered.size());
}

// korvan-pack prints English: each text it can show has an English template
// with the same arguments as the Portuguese one.
TEST(Messages, WhatKorvanPackShowsHasEnglishWithTheSameArguments) {
  // Collects each placeholder from its '{' up to, but not including, its '}'. A placeholder like
  // "{n:n}" is kept whole, so English must match the format suffix as well as the name. A multiset
  // makes a placeholder used twice count twice. If there is no closing '}', find returns npos and
  // substr takes the rest of the template.
  const auto argsOf = [](std::wstring_view tpl) {
    std::multiset<std::wstring> names;
    for (size_t open = tpl.find(L'{'); open != std::wstring_view::npos;
         open = tpl.find(L'{', open + 1))
      names.insert(std::wstring(tpl.substr(open, tpl.find(L'}', open) - open)));
    return names;
  };
  // Only these five tables must have English; the status, download, shortcut and fail tables may
  // be Portuguese only.
  for (const std::span<const MessageDef> table :
       {std::span<const MessageDef>(kOsMessages), std::span<const MessageDef>(kHttpMessages),
        std::span<const MessageDef>(kPackageMessages), std::span<const MessageDef>(kZipMessages),
        std::span<const MessageDef>(kPackMessages)}) {
    for (const MessageDef& def : table) {
      EXPECT_FALSE(def.en.empty()) << def.key;
      // Compares the placeholder sets, so an English template cannot drop, add or rename an
      // argument.
      EXPECT_EQ(argsOf(def.en), argsOf(def.pt)) << def.key;
    }
  }
  // Builds a kFailDownload failure whose "reason" argument holds an HTTP status failure, to check
  // English rendering of a nested message.
  const Failure f = Failure::wrap(kFailDownload, "reason",
                                  Failure(kHttpStatus).num("status", 404).arg("url", L"u"));
  // english() renders the definition's en template with the same arguments that text() uses.
  EXPECT_EQ(Message(kZipCorrupt).arg("path", L"/a.zip").english(),
            L"invalid or corrupted zip: /a.zip");
  // The inner message renders English by itself, independent of the outer failure.
  EXPECT_EQ(f.find("reason")->inner->english(), L"HTTP 404 at u");
}

// A message value's text is made from its definition where it is shown: the
// numbers as digits, the reason in its place, English where the definition
// has it.
TEST(Messages, ValuesGiveTheirTextWhereShown) {
  // because attaches a cause (kind, source, code) to the failure; here the source is "HTTP" and
  // the code is 503.
  const Failure reason = Failure(kHttpStatus)
                             .num("status", 503)
                             .arg("url", L"http://h/m.zip")
                             .because({FailureKind::Unknown, "HTTP", 503});
  // As the checks below show, the wrapping failure carries the reason's cause. A caller therefore
  // sees source "HTTP" and code 503 on the outer failure without opening the argument.
  const Failure f = Failure::wrap(kFailDownload, "reason", reason);
  EXPECT_EQ(f.key(), "fail.download");
  EXPECT_EQ(f.text(), L"Falha ao baixar: HTTP 503 em http://h/m.zip");
  EXPECT_EQ(f.cause.source, "HTTP");
  EXPECT_EQ(f.cause.code, 503);
  // find returns the named argument, or null when there is none; the ASSERT stops the test before
  // any null dereference.
  const Message::Arg* inner = f.find("reason");
  ASSERT_NE(inner, nullptr);
  ASSERT_EQ(inner->kind, Message::Arg::Inner);
  EXPECT_EQ(inner->inner->key(), "http.status");
  // Numeric arguments are stored as unsigned numbers, hence the comparison with 503u.
  EXPECT_EQ(inner->inner->find("status")->number, 503u);

  struct Row {
    const char* name;
    Message m;
    const wchar_t* pt;
    const wchar_t* en;
  };
  // A definition local to the test, with key, Portuguese and English templates. It shows that a
  // "{n:n}" placeholder renders as digits in both languages.
  const MessageDef english{"t.en", L"falha em {path}: {n:n}", L"failed on {path}: {n:n}"};
  // The rows cover the fallbacks. With no English, english() gives the Portuguese. A missing
  // argument renders as nothing. A plain line is not read as a template, so "{x}" stays as is. A
  // default Message renders empty in both languages.
  const Row rows[] = {
      {"no English: the Portuguese", Message(kStatusExtract), L"Extraindo arquivos...", nullptr},
      {"missing argument left empty", Message(kFileOpen), L"não foi possível abrir ",
       L"could not open "},
      {"english template", Message(english).arg("path", L"/a").num("n", 7), L"falha em /a: 7",
       L"failed on /a: 7"},
      {"plain line", Message::plain(L"{x} as is"), L"{x} as is", L"{x} as is"},
      {"empty", Message(), L"", L""},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.m.text(), r.pt) << r.name;
    // A null en in a row means english() must equal the Portuguese text.
    EXPECT_EQ(r.m.english(), r.en ? r.en : r.pt) << r.name;
  }
  // Only the default Message is empty; a plain line with text is not.
  EXPECT_TRUE(Message().empty());
  EXPECT_FALSE(Message::plain(L"x").empty());
}

}  // namespace
}  // namespace korvan
