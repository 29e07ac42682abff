// Whole installations on the job thread, online from a loopback server and
// offline from a composed package, with every report compared in order:
// natively through the queue, under Wine through real posted messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

#include <libdeflate.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "app_state.h"
#include "core/http/http_messages.h"
#include "core/http/http_test_trust.h"
#include "core/os/diag_log.h"
#include "core/os/file.h"
#include "core/os/file_lock.h"
#include "core/os/sha256.h"
#include "core/os/shortcut.h"
#include "core/package/installer_footer.h"
#include "core/package/package_messages.h"
#include "core/zip/seal.h"
#include "core/zip/zip_directory.h"
#include "core/zip/zip_messages.h"
#include "diagnostics.h"
#include "install_job.h"
#include "package_writer.h"
#include "pause_gate.h"
#include "tests/integration/shortcut_probe.h"
#include "tests/support/known_folders.h"
#include "tests/support/nginx_server.h"
#include "tests/support/platform.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/ui_pump.h"
#include "tests/support/zip_fixture.h"

namespace korvan {
namespace {

using test::Event;
using test::Route;
using test::ZipEntry;
constexpr uint64_t MiB = 1024 * 1024;

// One expected report, or a run of percents a download posts (their number
// depends on how the body arrives): non-decreasing, within range, and at
// least one, since every block of a body with a length reports (an empty
// body has no block).
struct Expect {
  bool percentRun = false;
  Event event;
  int from = 0, to = 0;
  bool emptyBody = false;
};
Expect ev(Event e) { return {false, std::move(e), 0, 0}; }
Expect percents(int from, int to, bool emptyBody = false) { return {true, {}, from, to, emptyBody}; }
Expect status(const std::wstring& t) { return ev(Event::status(t)); }
Expect log(const std::wstring& t) { return ev(Event::log(t)); }
Expect progress(int p) { return ev(Event::progress(p)); }

using Expects = std::vector<Expect>;
void add(Expects& to, const Expects& more) { to.insert(to.end(), more.begin(), more.end()); }

Expects downloadOk(const std::wstring& statusText, const std::wstring& url, int base, int span,
                   bool emptyBody = false) {
  return {status(statusText), log(L"Baixando de " + url + L" ..."), percents(base, base + span, emptyBody),
          log(L"Download concluído."), progress(base + span)};
}

// The reports of extracting `entries` (in archive order) with base and span.
Expects extractOk(const std::vector<ZipEntry>& entries, int base, int span) {
  Expects e{status(L"Extraindo arquivos...")};
  const auto count = static_cast<uint32_t>(entries.size());
  for (uint32_t i = 0; i < count; ++i) {
    if (entries[i].name.back() == '/') continue;
    e.push_back(progress(base + static_cast<int>(i * static_cast<uint32_t>(span) / count)));
    if (i % 200 == 0)
      e.push_back(log(L"  [" + std::to_wstring(i + 1) + L"/" + std::to_wstring(count) + L"] " +
                      utf8ToWide(entries[i].name)));
  }
  add(e, {log(L"Extração concluída."), progress(base + span)});
  return e;
}

Expects shortcutsOk(const std::wstring& dir) {
  return {status(L"Criando atalhos..."), log(L"Atalho criado na área de trabalho."),
          log(L"Atalho criado no menu iniciar."), progress(100),
          ev(Event::done(true, L"Instalação concluída em " + dir))};
}

// `seen` hears each report as it arrives, while the job goes on.
std::vector<Event> runJob(const InstallRequest& request, const std::function<void(const Event&)>& seen = {}) {
  test::UiPump pump;
  startInstallJob(request);
  std::vector<Event> events;
  while (events.empty() || events.back().kind != Event::Done) {
    auto e = pump.next(std::chrono::seconds(60));
    if (!e) {
      ADD_FAILURE() << "no final result after " << events.size() << " reports";
      break;
    }
    if (seen) seen(*e);
    events.push_back(*e);
  }
  // Exactly one final result, and it is the last report.
  EXPECT_FALSE(pump.next(std::chrono::milliseconds(200)).has_value()) << "reports after the result";
  return events;
}

void expectSequence(const std::vector<Event>& got, const Expects& want, const char* name) {
  size_t g = 0;
  for (size_t w = 0; w < want.size(); ++w) {
    if (want[w].percentRun) {
      int last = want[w].from;
      const size_t first = g;
      while (g < got.size() && got[g].kind == Event::Progress && got[g].percent >= last &&
             got[g].percent <= want[w].to)
        last = got[g++].percent;
      if (!want[w].emptyBody) {
        ASSERT_GT(g, first) << name << ": no download percent in " << want[w].from << ".."
                          << want[w].to << " before report " << g;
      }
      continue;
    }
    ASSERT_LT(g, got.size()) << name << ": missing " << want[w].event;
    ASSERT_EQ(got[g], want[w].event) << name << ": report " << g;
    ++g;
  }
  EXPECT_EQ(g, got.size()) << name << ": unexpected reports from " << (g < got.size() ? got[g] : Event{});
}

std::vector<ZipEntry> gameFiles(const std::string& launcher = "Launcher.exe") {
  return {{launcher, "MZ launcher"},
          {"data/", ""},
          {"data/world.dat", test::noiseBytes(300 * 1024)},
          {"data/Ações/fala.txt", "olá"},
          {"Korvan.ini", "[Client]\n"}};
}

class InstallJobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    appState() = AppState();
    installDir = dir.file("Jogos") + kPathSeparator + L"Korvan";
    for (const auto& link : shortcuts()) deleteFile(link);
  }
  void TearDown() override { appState() = AppState(); }

  std::vector<std::wstring> shortcuts() const {
    const std::wstring name = std::wstring(1, kPathSeparator) + L"Korvan" + kShortcutExtension;
    return {desktopFolderPath() + name,
            programsFolderPath() + kPathSeparator + L"Korvan" + name};
  }
  bool shortcutsExist() const {
    for (const auto& link : shortcuts())
      if (!isExistingFile(link)) return false;
    return true;
  }
  void online(const std::wstring& mainUrl, uint64_t mainSize, const std::wstring& soundUrl,
              uint64_t soundSize) {
    appState().mode = InstallMode::Online;
    InstallerFooter& f = appState().footer;
    f.kind = 1;
    setFooterText(f.mainUrl, mainUrl);
    f.mainSizeBytes = mainSize;
    setFooterText(f.soundUrl, soundUrl);
    f.soundSizeBytes = soundSize;
  }
  // An offline package of `files`, loaded as the running installer's.
  void offline(const std::vector<ZipEntry>& files) {
    test::writeBytes(dir.file("stub.exe"), "MZ stub");
    ASSERT_TRUE(test::writeZip(dir.file("game.zip"), files));
    Failure err;
    ASSERT_TRUE(buildOfflineInstaller(dir.file("stub.exe"), dir.file("game.zip"), dir.file("pkg.exe"), L"",
                                      L"", &err));
    loadAppStateFrom(dir.file("pkg.exe"));
    ASSERT_EQ(appState().mode, InstallMode::Offline);
  }
  std::string zipBytes(const std::vector<ZipEntry>& entries) {
    const std::wstring path = dir.file("fixture.zip");
    EXPECT_TRUE(test::writeZip(path, entries));
    return test::readBytes(path);
  }
  bool installed(const std::string& relative) const {
    return test::exists(installDir + kPathSeparator + utf8ToWide(relative));
  }
  // The temporary folder is the test's own: anything in it is a leftover.
  bool tempArchiveLeft() const { return !std::filesystem::is_empty(folders.tempFolder()); }
  // A download's temporary archive is in the temporary folder (which may
  // hold the test's own folders too).
  bool downloadLeft() const {
    for (const auto& item : std::filesystem::directory_iterator(folders.tempFolder()))
      for (const char* prefix : {"Korvan_Main", "Korvan_Sound"})
        if (item.path().filename().string().rfind(prefix, 0) == 0) return true;
    return false;
  }
  // Both shortcuts point at `launcher` in the install folder.
  void expectShortcutsTo(const std::wstring& launcher, const char* name) const {
    const JobComScope com = enterJobCom();  // the shell link reader needs COM on this thread
    for (const auto& link : shortcuts()) {
      test::ShortcutContent read;
      ASSERT_TRUE(test::readShortcut(link, &read)) << name << ": " << wideToUtf8(link);
      EXPECT_EQ(read.target, installDir + kPathSeparator + launcher) << name;
      EXPECT_EQ(read.workingDir, installDir) << name;
    }
  }
  // The final text of a run that failed on a temporary archive, whose name
  // is unique per run: checked against its pattern, then taken as it is.
  Expect doneOnTempArchive(const std::vector<Event>& got, const std::wstring& before,
                           const std::wstring& prefix) {
    const std::wstring text = got.empty() ? L"" : got.back().text;
    const std::wstring start = before + tempFolderPath() + prefix + L"-";
    EXPECT_EQ(text.rfind(start, 0), 0u) << wideToUtf8(text);
    EXPECT_EQ(text.size(), start.size() + 12) << wideToUtf8(text);  // 8 hex digits, ".zip"
    return ev(Event::done(false, text));
  }

  test::TempDir dir;
  test::KnownFoldersInto folders{dir};
  test::TestServer server;
  std::wstring installDir;
};

struct OnlineCase {
  const char* name;
  uint64_t mainSize, soundSize;
  bool wantsSound;
  int mainDl, mainShare, soundDl;  // the budget's boundaries
};
class InstallJobOnline : public InstallJobTest, public ::testing::WithParamInterface<OnlineCase> {};

TEST_P(InstallJobOnline, Runs) {
  const OnlineCase& c = GetParam();
  const auto main = gameFiles();
  const std::vector<ZipEntry> sound = {{"sound/", ""}, {"sound/a.ogg", test::noiseBytes(200000)}};
  server.route("/main.zip", {.body = zipBytes(main)});
  server.route("/sound.zip", {.body = zipBytes(sound)});
  const std::wstring mainUrl = server.wideUrl("/main.zip"), soundUrl = server.wideUrl("/sound.zip");
  online(mainUrl, c.mainSize, soundUrl, c.soundSize);
  Expects want = downloadOk(L"Baixando cliente principal...", mainUrl, 0, c.mainDl);
  add(want, extractOk(main, c.mainDl, c.mainShare - c.mainDl));
  if (c.wantsSound) {
    add(want,
        downloadOk(L"Baixando sons do jogo...", soundUrl, c.mainShare, c.soundDl - c.mainShare));
    add(want, extractOk(sound, c.soundDl, 95 - c.soundDl));
  }
  add(want, shortcutsOk(installDir));
  expectSequence(runJob({installDir, c.wantsSound}), want, c.name);
  EXPECT_TRUE(installed("data/Ações/fala.txt"));
  EXPECT_EQ(installed("sound/a.ogg"), c.wantsSound);
  EXPECT_TRUE(shortcutsExist());
  EXPECT_FALSE(tempArchiveLeft());
}

INSTANTIATE_TEST_SUITE_P(
    Budgets, InstallJobOnline,
    ::testing::Values(OnlineCase{"with sounds, 600 and 360 MiB", 600 * MiB, 360 * MiB, true, 43, 59,
                                 85},
                      OnlineCase{"without sounds", 600 * MiB, 360 * MiB, false, 70, 95, 0},
                      OnlineCase{"with sounds, both sizes 0", 0, 0, true, 34, 47, 82}));

struct OfflineCase {
  const char* name;
  const wchar_t* exeName;  // as the package names it
  const char* launcher;    // the file the shortcuts must start
};
class InstallJobOffline : public InstallJobTest,
                          public ::testing::WithParamInterface<OfflineCase> {};

TEST_P(InstallJobOffline, FromAComposedPackage) {
  const OfflineCase& c = GetParam();
  const auto files = gameFiles(c.launcher);
  test::writeBytes(dir.file("stub.exe"), "MZ stub");
  ASSERT_TRUE(test::writeZip(dir.file("game.zip"), files));
  Failure err;
  ASSERT_TRUE(buildOfflineInstaller(dir.file("stub.exe"), dir.file("game.zip"), dir.file("pkg.exe"),
                                    c.exeName, L"", &err));
  loadAppStateFrom(dir.file("pkg.exe"));
  ASSERT_EQ(appState().mode, InstallMode::Offline);

  Expects want{status(L"Preparando arquivos embutidos...")};
  add(want, extractOk(files, 0, 95));
  add(want, shortcutsOk(installDir));
  expectSequence(runJob({installDir, true}), want, c.name);
  const std::wstring launcher = utf8ToWide(c.launcher);
  EXPECT_EQ(test::readBytes(installDir + kPathSeparator + launcher), "MZ launcher");
  expectShortcutsTo(launcher, c.name);
  EXPECT_FALSE(tempArchiveLeft());
}

INSTANTIATE_TEST_SUITE_P(Launchers, InstallJobOffline,
                         ::testing::Values(OfflineCase{"default launcher", L"", "Launcher.exe"},
                                           OfflineCase{"launcher named by the package",
                                                       L"Jogo Ação.exe", "Jogo Ação.exe"}));

// An install folder and entry names that together pass 300 characters
// (Windows' old limit is 260); the folder itself stays short enough for the
// shortcuts' target.
TEST_F(InstallJobTest, PathsBeyond260Characters) {
  const std::wstring sep(1, kPathSeparator);
  installDir = dir.file("Jogos") + sep + std::wstring(70, L'k') + sep + std::wstring(70, L'v');
  const std::string folder(100, 'd'), name = std::string(100, 'n') + ".dat";
  const std::vector<ZipEntry> files = {
      {"Launcher.exe", "MZ launcher"}, {"data/" + folder + "/" + name, "deep"}, {"data/" + folder + "/b", "b"}};
  const std::wstring deepest = installDir + sep + L"data" + sep + utf8ToWide(folder) + sep + utf8ToWide(name);
  ASSERT_GT(deepest.size(), 300u);
  offline(files);

  Expects want{status(L"Preparando arquivos embutidos...")};
  add(want, extractOk(files, 0, 95));
  add(want, shortcutsOk(installDir));
  expectSequence(runJob({installDir, false}), want, "long paths");
  File file = File::openRead(deepest);
  char got[8] = {};
  uint32_t done = 0;
  ASSERT_TRUE(file.read(got, sizeof got, &done)) << wideToUtf8(deepest);
  EXPECT_EQ(std::string(got, done), "deep");
  EXPECT_FALSE(tempArchiveLeft());
}

#ifdef _WIN32
// Antivirus and indexers open a new or replaced file for a moment: a file
// held open without sharing is waited for. Held for good, the run fails
// with its usual text and loses nothing: the old file is whole and nothing
// is left beside it.
TEST_F(InstallJobTest, DestinationsHeldByAnotherProgram) {
  struct Case {
    const char* name;
    int holdMs;  // from the start of the extraction
    bool ok;
  };
  const Case cases[] = {{"held for 300 ms", 300, true}, {"held for 10 s", 10000, false}};
  const std::vector<ZipEntry> files = {{"Korvan.ini", "[Client]\n"}, {"Launcher.exe", "MZ launcher"}};
  for (const Case& c : cases) {
    SetUp();
    offline(files);
    std::filesystem::create_directories(test::fsPath(installDir));
    const std::wstring held = installDir + kPathSeparator + L"Korvan.ini";
    test::writeBytes(held, "old");
    HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE) << c.name;
    std::atomic<bool> extracting{false}, runEnded{false}, released{false};
    std::thread release([&] {
      while (!extracting && !runEnded) std::this_thread::sleep_for(std::chrono::milliseconds(5));
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(c.holdMs);
      while (!runEnded && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      CloseHandle(holder);
      released = true;
    });
    const auto got = runJob({installDir, false}, [&](const Event& e) {
      if (e == Event::status(L"Extraindo arquivos...")) extracting = true;
    });
    const bool releasedBeforeTheEnd = released;
    runEnded = true;
    release.join();
    ASSERT_FALSE(got.empty()) << c.name;
    if (c.ok) {
      EXPECT_EQ(got.back(), Event::done(true, L"Instalação concluída em " + installDir)) << c.name;
      EXPECT_EQ(test::readBytes(held), "[Client]\n") << c.name;
    } else {
      EXPECT_FALSE(releasedBeforeTheEnd) << c.name;
      EXPECT_EQ(got.back(), Event::done(false, L"Falha ao extrair: não foi possível criar " + held)) << c.name;
      EXPECT_EQ(test::readBytes(held), "old") << c.name;
      std::vector<std::wstring> names;
      listFolder(installDir, [&](const FolderItem& item) { names.push_back(item.name); });
      EXPECT_EQ(names, std::vector<std::wstring>{L"Korvan.ini"}) << c.name;
    }
    EXPECT_FALSE(tempArchiveLeft()) << c.name;
    std::filesystem::remove_all(test::fsPath(installDir));
  }
}
#endif

// The failures' routes: a good archive, a damaged one, junk.
class InstallJobFailures : public InstallJobTest {
 protected:
  void SetUp() override {
    InstallJobTest::SetUp();
    server.route("/main.zip", {.body = zipBytes(main)});
    // Three stored entries; the third's data is damaged, so its CRC fails.
    std::string damaged = zipBytes(
        {{"a.txt", "first", true}, {"b.txt", "second", true}, {"c.txt", "third entry data", true}});
    damaged[damaged.find("third entry data")] = 'T';
    server.route("/damaged.zip", {.body = damaged});
    server.route("/junk.zip", {.body = "this is no zip archive"});
  }
  // The job's result for a download that failed with `reason`.
  static Expect downloadFailed(Failure reason) {
    return ev(Event::failed(Failure::wrap(msg::kFailDownload, "reason", std::move(reason))));
  }
  Failure notFound() const {
    return Failure(msg::kHttpStatus).num("status", 404).arg("url", missing);
  }

  const std::vector<ZipEntry> main = gameFiles();
  const std::wstring mainUrl = server.wideUrl("/main.zip");
  const std::wstring missing = server.wideUrl("/missing.zip");
};

// Main download 404: the folder exists, nothing else happened.
TEST_F(InstallJobFailures, MainArchiveNotFound) {
  online(missing, 0, L"", 0);
  const auto got = runJob({installDir, false});
  expectSequence(got,
                 {status(L"Baixando cliente principal..."),
                  log(L"Baixando de " + missing + L" ..."), downloadFailed(notFound())},
                 "main 404");
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().value->cause.source, "HTTP");
  EXPECT_EQ(got.back().value->cause.code, 404);
  EXPECT_TRUE(std::filesystem::is_directory(test::fsPath(installDir)));
  EXPECT_FALSE(tempArchiveLeft());
}

// A body cut short of its announced length: the partial archive goes.
TEST_F(InstallJobFailures, BodyCutShort) {
  const std::string body = zipBytes(main);
  server.route("/cut.zip", {.body = body.substr(0, body.size() / 2),
                            .announcedLength = body.size(),
                            .cutAfterBody = true});
  const std::wstring cutUrl = server.wideUrl("/cut.zip");
  online(cutUrl, 0, L"", 0);
  expectSequence(runJob({installDir, false}),
                 {status(L"Baixando cliente principal..."), log(L"Baixando de " + cutUrl + L" ..."),
                  percents(0, 70), downloadFailed(msg::kHttpReadDownload)},
                 "body cut short");
  EXPECT_FALSE(tempArchiveLeft());
  EXPECT_FALSE(shortcutsExist());
}

// Sound 404 after a good main archive: a usable client, no shortcuts.
TEST_F(InstallJobFailures, SoundArchiveNotFound) {
  online(mainUrl, 10, missing, 10);
  Expects want = downloadOk(L"Baixando cliente principal...", mainUrl, 0, 34);
  add(want, extractOk(main, 34, 13));
  add(want, {status(L"Baixando sons do jogo..."), log(L"Baixando de " + missing + L" ..."),
             downloadFailed(notFound())});
  expectSequence(runJob({installDir, true}), want, "sound 404");
  EXPECT_TRUE(installed("Launcher.exe"));
  EXPECT_FALSE(shortcutsExist());
}

// Sounds wanted but the package has none: the sound download fails.
TEST_F(InstallJobFailures, SoundsWantedButNone) {
  online(mainUrl, 0, L"", 0);
  Expects want = downloadOk(L"Baixando cliente principal...", mainUrl, 0, 34);
  add(want, extractOk(main, 34, 13));
  add(want, {status(L"Baixando sons do jogo..."), log(L"Baixando de  ..."),
             downloadFailed(Failure(msg::kHttpInvalidUrl).arg("url", L""))});
  expectSequence(runJob({installDir, true}), want, "empty sound URL");
}

// A damaged archive: the files before the damage stay, the archive goes.
TEST_F(InstallJobFailures, DamagedArchive) {
  const std::wstring damagedUrl = server.wideUrl("/damaged.zip");
  online(damagedUrl, 0, L"", 0);
  Expects want = downloadOk(L"Baixando cliente principal...", damagedUrl, 0, 70);
  add(want,
      {status(L"Extraindo arquivos..."), progress(70), log(L"  [1/3] a.txt"), progress(78),
       progress(86),
       ev(Event::failed(Failure::wrap(
           msg::kFailExtract, "reason",
           Failure(msg::kZipExtractEntry).arg("path", installDir + kPathSeparator + L"c.txt"))))});
  expectSequence(runJob({installDir, false}), want, "damaged archive");
  EXPECT_TRUE(installed("a.txt") && installed("b.txt"));
  EXPECT_FALSE(installed("c.txt"));
  EXPECT_FALSE(tempArchiveLeft());
}

// Not a zip at all.
TEST_F(InstallJobFailures, NotAZip) {
  const std::wstring junkUrl = server.wideUrl("/junk.zip");
  online(junkUrl, 0, L"", 0);
  Expects want = downloadOk(L"Baixando cliente principal...", junkUrl, 0, 70);
  const auto junk = runJob({installDir, false});
  add(want, {status(L"Extraindo arquivos..."),
             doneOnTempArchive(junk, L"Falha ao extrair: zip inválido ou corrompido: ", L"Korvan_Main")});
  expectSequence(junk, want, "junk archive");
  ASSERT_FALSE(junk.empty());
  EXPECT_EQ(junk.back().key(), "fail.extract");
  EXPECT_EQ(junk.back().value->find("reason")->inner->key(), "zip.corrupt");
  EXPECT_FALSE(tempArchiveLeft());
}

// An offline package whose archive lies past the end of the file, or runs
// into the footer: it must end before the footer starts.
struct OutsideCase {
  const char* what;
  uint64_t offset, size;
};
class InstallJobArchiveOutside : public InstallJobTest,
                                 public ::testing::WithParamInterface<OutsideCase> {};

TEST_P(InstallJobArchiveOutside, FailsOnTheEmbeddedArchive) {
  const OutsideCase& c = GetParam();
  InstallerFooter f;
  f.zipOffset = c.offset;
  f.zipSize = c.size;
  const FooterBytes bytes = encodeFooter(f);
  test::writeBytes(dir.file("bad.exe"), "MZ" + std::string(bytes.begin(), bytes.end()));
  loadAppStateFrom(dir.file("bad.exe"));
  expectSequence(
      runJob({installDir, false}),
      {status(L"Preparando arquivos embutidos..."),
       ev(Event::failed(Failure::wrap(msg::kFailEmbedded, "reason", msg::kPackageReadCopy)))},
      c.what);
  EXPECT_FALSE(tempArchiveLeft());
}

INSTANTIATE_TEST_SUITE_P(Footers, InstallJobArchiveOutside,
                         ::testing::Values(OutsideCase{"offset past the end", 1u << 30, 100},
                                           OutsideCase{"archive runs into the footer", 2,
                                                       kFooterSize}));

class InstallJobArchiveShapes : public InstallJobTest, public ::testing::WithParamInterface<int> {};

TEST_P(InstallJobArchiveShapes, InstallWithShortcuts) {
  std::vector<ZipEntry> many;
  for (int i = 0; i < 449; ++i) many.push_back({"pasta/f" + std::to_string(i) + ".txt", "x", true});
  many.push_back({"Launcher.exe", "MZ"});
  std::vector<ZipEntry> nested = {{"Korvan/", ""}, {"Korvan/Launcher.exe", "MZ"}};

  struct Case {
    const char* name;
    std::vector<ZipEntry> entries;
    bool launcherFound;
  };
  const Case cases[] = {
      {"450 entries", many, true},
      {"content under one top-level folder", nested, false},
  };
  {
    const Case& c = cases[GetParam()];
    server.route("/game.zip", {.body = zipBytes(c.entries)});
    const std::wstring url = server.wideUrl("/game.zip");
    online(url, 0, L"", 0);
    Expects want = downloadOk(L"Baixando cliente principal...", url, 0, 70);
    add(want, extractOk(c.entries, 70, 25));
    want.push_back(status(L"Criando atalhos..."));
    if (!c.launcherFound) {
      const std::wstring target = installDir + kPathSeparator + L"Launcher.exe";
      want.push_back(log(L"[aviso] Launcher.exe não foi encontrado direto na pasta de instalação "
                         L"depois de extrair — confira se o .zip publicado não tem uma subpasta extra "
                         L"por dentro. Os atalhos foram criados mesmo assim, apontando pra " +
                         target + L"."));
    }
    const Expects tail = shortcutsOk(installDir);
    want.insert(want.end(), tail.begin() + 1, tail.end());
    expectSequence(runJob({installDir, false}), want, c.name);
    EXPECT_TRUE(shortcutsExist()) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(ManyAndNested, InstallJobArchiveShapes, ::testing::Range(0, 2));

// A shortcut that cannot be written is a warning: the run still succeeds.
TEST_F(InstallJobTest, UnwritableDesktopIsAWarning) {
  // A desktop "folder" below a plain file: no one can write there, root
  // included.
  test::writeBytes(dir.path() / "file", "x");
  const auto desktop = dir.path() / "file" / "Desktop";
  if (!folders.pointDesktopAt(desktop)) GTEST_SKIP() << "the desktop here is the Wine prefix's own";
  const auto files = gameFiles();
  server.route("/main.zip", {.body = zipBytes(files)});
  const std::wstring url = server.wideUrl("/main.zip");
  online(url, 0, L"", 0);
  const std::wstring link = test::widePath(desktop) + kPathSeparator + L"Korvan" + kShortcutExtension;
  Expects want = downloadOk(L"Baixando cliente principal...", url, 0, 70);
  add(want, extractOk(files, 70, 25));
  add(want, {status(L"Criando atalhos..."),
             log(L"[aviso] atalho na área de trabalho: falha ao salvar o atalho em " + link),
             log(L"Atalho da área de trabalho NÃO criado."), log(L"Atalho criado no menu iniciar."),
             progress(100), ev(Event::done(true, L"Instalação concluída em " + installDir))});
  expectSequence(runJob({installDir, false}), want, "unwritable desktop");
  EXPECT_TRUE(isExistingFile(shortcuts()[1]));
  EXPECT_TRUE(installed("Launcher.exe"));
}

// Archives with nothing to install fail extraction in both flows, with no
// shortcuts: empty bodies (with and without a length), an end record alone,
// folders alone, and an offline package whose archive is 0 bytes.
class InstallJobNoFiles : public InstallJobTest, public ::testing::WithParamInterface<int> {};

TEST_P(InstallJobNoFiles, OnlineExtractionFails) {
  const std::string endRecordOnly = "PK\x05\x06" + std::string(18, '\0');
  const std::string foldersOnly = zipBytes({{"a/", ""}, {"a/b/", ""}});
  const test::Route rows[] = {{.body = ""},
                              {.body = "", .framing = test::Route::Framing::UntilClose},
                              {.body = endRecordOnly},
                              {.body = foldersOnly}};
  const test::Route& route = rows[GetParam()];
  server.route("/game.zip", route);
  const std::wstring url = server.wideUrl("/game.zip");
  online(url, 0, L"", 0);
  const auto got = runJob({installDir, false});
  Expects want = downloadOk(L"Baixando cliente principal...", url, 0, 70, route.body.empty());
  add(want,
      {status(L"Extraindo arquivos..."),
       doneOnTempArchive(got, L"Falha ao extrair: zip inválido ou corrompido: ", L"Korvan_Main")});
  expectSequence(got, want, route.body.c_str());
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back().key(), "fail.extract");
  EXPECT_EQ(got.back().value->find("reason")->inner->key(), "zip.corrupt");
  EXPECT_FALSE(shortcutsExist());
  EXPECT_FALSE(tempArchiveLeft());
}

INSTANTIATE_TEST_SUITE_P(EmptyEndRecordFolders, InstallJobNoFiles, ::testing::Range(0, 4));

TEST_F(InstallJobTest, OfflineArchiveOfZeroBytesFails) {
  InstallerFooter f;
  f.zipOffset = 2;
  f.zipSize = 0;
  const FooterBytes bytes = encodeFooter(f);
  test::writeBytes(dir.file("empty.exe"), "MZ" + std::string(bytes.begin(), bytes.end()));
  loadAppStateFrom(dir.file("empty.exe"));
  // The archive is read inside the package, so the failure names the package.
  expectSequence(runJob({installDir, false}),
                 {status(L"Preparando arquivos embutidos..."), status(L"Extraindo arquivos..."),
                  ev(Event::failed(Failure::wrap(
                      msg::kFailExtract, "reason",
                      Failure(msg::kZipCorrupt).arg("path", dir.file("empty.exe")))))},
                 "offline, 0 bytes");
  EXPECT_FALSE(shortcutsExist());
  EXPECT_FALSE(tempArchiveLeft());
}

// Temporary archives: a new exclusive name per run, never a name that is
// taken, never through a link planted there.
TEST_F(InstallJobTest, TemporaryArchivesAreUniqueAndExclusive) {
  const std::wstring temp = dir.file("tmp") + kPathSeparator;
  createDirectories(temp);
  const std::wstring a = createTempArchive(temp, L"Korvan_Main");
  const std::wstring b = createTempArchive(temp, L"Korvan_Main");
  EXPECT_NE(a, b);
  for (const auto& path : {a, b}) {
    EXPECT_EQ(path.rfind(temp + L"Korvan_Main-", 0), 0u) << wideToUtf8(path);
    EXPECT_TRUE(isExistingFile(path));
    EXPECT_EQ(test::readBytes(path), "");
  }
  test::writeBytes(dir.file("victim"), "precious");
  std::error_code ec;
  std::filesystem::create_symlink(test::fsPath(dir.file("victim")), test::fsPath(temp + L"link.zip"), ec);
  if (!ec) {
    EXPECT_FALSE(File::createNew(temp + L"link.zip")) << "a planted link is followed";
    EXPECT_EQ(test::readBytes(dir.file("victim")), "precious");
  }
  EXPECT_FALSE(File::createNew(a)) << "a taken name is reused";
  // Nowhere to create one: no name at all, never one it did not create.
  EXPECT_EQ(createTempArchive(dir.file("no-such-folder") + kPathSeparator, L"Korvan_Main"), L"");
}

// The maker through its name seam: a link planted at the first name is
// stepped past and never followed; when every name is taken it fails
// cleanly instead of handing back a name it did not create.
TEST_F(InstallJobTest, TemporaryArchiveMakerStepsPastPlantedNames) {
  const std::wstring temp = dir.file("tmp") + kPathSeparator;
  createDirectories(temp);
  test::writeBytes(dir.file("victim"), "precious");
  const std::wstring planted = temp + L"Korvan_Main-planted.zip";
  std::error_code ec;
  std::filesystem::create_symlink(test::fsPath(dir.file("victim")), test::fsPath(planted), ec);
  if (ec) test::writeBytes(planted, "taken");  // no links here: a taken name stands in
  const TempArchive made = makeTempArchive(
      temp, L"Korvan_Main", [](int attempt) { return attempt == 0 ? L"-planted.zip" : L"-fresh.zip"; });
  EXPECT_EQ(made.path, temp + L"Korvan_Main-fresh.zip");
  EXPECT_TRUE(made.hold.isTaken());
  EXPECT_EQ(test::readBytes(made.path), "");
  EXPECT_EQ(test::readBytes(dir.file("victim")), "precious");
  if (!ec) {
    EXPECT_TRUE(std::filesystem::is_symlink(test::fsPath(planted)));
  }

  const TempArchive none =
      makeTempArchive(temp, L"Korvan_Main", [](int) { return std::wstring(L"-planted.zip"); });
  EXPECT_EQ(none.path, L"");
  EXPECT_FALSE(none.hold.isTaken());
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(test::fsPath(temp)),
                          std::filesystem::directory_iterator()),
            2) << "only the planted name and the first archive";
  EXPECT_EQ(test::readBytes(dir.file("victim")), "precious");
}

// Archives that killed runs left in the temporary folder go at the start of
// an online run; one that a live installer holds stays, and so does
// anything not ours.
TEST_F(InstallJobTest, StaleTemporaryArchivesAreSwept) {
  const auto files = gameFiles();
  server.route("/main.zip", {.body = zipBytes(files)});
  online(server.wideUrl("/main.zip"), 0, L"", 0);
  const std::wstring temp = tempFolderPath();
  const std::vector<std::wstring> stale = {temp + L"Korvan_Main-0badf00d.zip",
                                           temp + L"Korvan_Sound-deadbeef.zip",
                                           temp + L"Korvan_Install-12345678.zip"};
  for (const auto& path : stale) test::writeBytes(path, std::string(4096, 'x'));
  const std::wstring held = temp + L"Korvan_Main-cafebabe.zip";
  const std::wstring other = temp + L"Korvan.ini";
  test::writeBytes(held, "live download");
  test::writeBytes(other, "not ours");
  // The diagnostics logs share the archives' first letters, never their prefix.
  for (const wchar_t* log : {kDiagLogName, kDiagLogPreviousName}) test::writeBytes(temp + log, "log");
  {
    // Another installer's live archive: its hold, and on Windows its open
    // handle without delete sharing.
    const FileLock hold = FileLock::holdFile(held);
    const File open = File::openRead(held);
    ASSERT_TRUE(hold.isTaken());
    const auto got = runJob({installDir, false});
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), Event::done(true, L"Instalação concluída em " + installDir));
    for (const auto& path : stale) EXPECT_FALSE(test::exists(path)) << wideToUtf8(path);
    EXPECT_EQ(test::readBytes(held), "live download");
  }
  EXPECT_EQ(test::readBytes(other), "not ours");
  // Once its owner is gone, the next run takes it.
  runJob({installDir, false});
  EXPECT_FALSE(test::exists(held));
  EXPECT_EQ(test::readBytes(other), "not ours");
  for (const wchar_t* log : {kDiagLogName, kDiagLogPreviousName}) EXPECT_EQ(test::readBytes(temp + log), "log");
}

// The diagnostics log of scripted runs, as support reads it: how the run
// started, each stage and step, and under a failure's text the system's
// code behind it.
TEST_F(InstallJobTest, DiagnosticsLogTellsTheRun) {
  server.route("/main.zip", {.body = zipBytes(gameFiles())});
  const std::wstring mainUrl = server.wideUrl("/main.zip");
  int closedPort = 0;
  {
    test::TestServer gone;
    closedPort = gone.port();
  }
  const std::wstring refused = L"http://127.0.0.1:" + std::to_wstring(closedPort) + L"/main.zip";
  const std::wstring missing = server.wideUrl("/missing.zip");
  online(mainUrl, 0, L"", 0);
  startDiagnostics();
  runJob({installDir, false});
  online(refused, 0, L"", 0);
  runJob({installDir, false});
  online(missing, 0, L"", 0);
  runJob({installDir, false});
  stopDiagLog();

  const std::string text = test::readBytes(tempFolderPath() + kDiagLogName);
  std::vector<std::string> got;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find('\n', at);
    ASSERT_NE(end, std::string::npos) << "every line ends";
    const std::string line = text.substr(at, end - at);
    ASSERT_GT(line.size(), 25u) << line;
    EXPECT_EQ(line.substr(23, 2), "Z ") << "timestamped: " << line;
    got.push_back(line.substr(25));
    at = end + 1;
  }
  const std::string dir = wideToUtf8(installDir);
  const std::vector<std::string> want = {
      "Korvan installer ",
      "package: online, ",
      "install: online into " + dir,
      "stage: Baixando cliente principal...",
      "job: Baixando de " + wideToUtf8(mainUrl) + " ...",
      "job: Download concluído.",
      "stage: Extraindo arquivos...",
      "job: Extração concluída.",
      "stage: Criando atalhos...",
      "result: ok: Instalação concluída em " + dir,
      "install: online into " + dir,
      "stage: Baixando cliente principal...",
      "job: Baixando de " + wideToUtf8(refused) + " ...",
      "result: failed: Falha ao baixar: falha na requisição HTTP [cause: connection_refused, ",
      "install: online into " + dir,
      "stage: Baixando cliente principal...",
      "job: Baixando de " + wideToUtf8(missing) + " ...",
      "result: failed: Falha ao baixar: HTTP 404 em " + wideToUtf8(missing) + " [cause: unclassified, HTTP 404]",
  };
  // In order; the extraction's entry lines and the shortcut lines between
  // them are the job's own reports and not repeated here.
  size_t g = 0;
  for (const auto& line : want) {
    while (g < got.size() && got[g].rfind(line, 0) != 0) ++g;
    ASSERT_LT(g, got.size()) << "no line starting '" << line << "' in order in\n" << text;
    ++g;
  }
  deleteFile(tempFolderPath() + kDiagLogName);
}

// One install per folder: a second start into a folder a running job holds
// (in this process, or another installer's lock) is refused at once with
// its final result and touches nothing, while the first goes on. A lock
// file a killed run left behind does not block.
TEST_F(InstallJobTest, OneInstallPerFolder) {
  const auto files = gameFiles();
  auto stalling = std::make_unique<test::TestServer>();
  stalling->route("/main.zip", {.stallBeforeHeaders = true});
  online(stalling->wideUrl("/main.zip"), 0, L"", 0);
  const std::wstring lockPath = installDir + kPathSeparator + kInstallLockName;
  {
    test::UiPump pump;
    startInstallJob({installDir, false});
    EXPECT_TRUE(installJobActive());
    test::writeBytes(installDir + kPathSeparator + L"Korvan.ini", "old");
    startInstallJob({installDir, false});
    std::vector<Event> events;
    while (events.empty() || events.back().kind != Event::Done) {
      const auto e = pump.next(std::chrono::seconds(30));
      ASSERT_TRUE(e.has_value()) << "no result for the second start";
      events.push_back(*e);
    }
    EXPECT_EQ(events.back().kind, Event::Done);
    EXPECT_FALSE(events.back().ok);
    EXPECT_EQ(events.back().key(), "fail.busy");
    EXPECT_EQ(events.back().value->find("dir")->text, installDir);
    EXPECT_EQ(test::readBytes(installDir + kPathSeparator + L"Korvan.ini"), "old");
    EXPECT_TRUE(installJobActive()) << "the first job goes on";
    stalling.reset();  // its download fails now
    events.clear();
    while (events.empty() || events.back().kind != Event::Done) {
      const auto e = pump.next(std::chrono::seconds(60));
      ASSERT_TRUE(e.has_value()) << "no result for the first job";
      events.push_back(*e);
    }
    EXPECT_EQ(events.back().key(), "fail.download") << events.back();
    EXPECT_FALSE(installJobActive()) << "still busy once its result is out";
    EXPECT_FALSE(test::exists(lockPath)) << "the lock file outlives its job";
  }

  server.route("/main.zip", {.body = zipBytes(files)});
  online(server.wideUrl("/main.zip"), 0, L"", 0);
  {
    // Another installer holds the folder.
    FileLock::Outcome outcome;
    const FileLock other = FileLock::lockFile(lockPath, &outcome);
    ASSERT_EQ(outcome, FileLock::Outcome::Taken);
    const auto got = runJob({installDir, false});
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, Event::Done);
    EXPECT_EQ(got[0].key(), "fail.busy");
    EXPECT_EQ(got[0].value->find("dir")->text, installDir);
    EXPECT_FALSE(installed("Launcher.exe"));
  }
  // A killed run's lock file: a plain file nobody holds.
  test::writeBytes(lockPath, "");
  const auto got = runJob({installDir, false});
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), Event::done(true, L"Instalação concluída em " + installDir));
  EXPECT_TRUE(installed("Launcher.exe"));
  EXPECT_FALSE(test::exists(lockPath));
}

// Two installations at once, sharing the temporary folder: both succeed.
TEST_F(InstallJobTest, TwoJobsAtOnce) {
  const auto files = gameFiles();
  test::writeBytes(dir.file("stub.exe"), "MZ stub");
  ASSERT_TRUE(test::writeZip(dir.file("game.zip"), files));
  Failure err;
  ASSERT_TRUE(buildOfflineInstaller(dir.file("stub.exe"), dir.file("game.zip"), dir.file("pkg.exe"),
                                    L"", L"", &err));
  loadAppStateFrom(dir.file("pkg.exe"));
  test::UiPump pump;
  const std::wstring first = installDir + L"1", second = installDir + L"2";
  startInstallJob({first, false});
  startInstallJob({second, false});
  std::vector<std::wstring> results;
  while (results.size() < 2) {
    const auto e = pump.next(std::chrono::seconds(60));
    ASSERT_TRUE(e.has_value()) << "no final result";
    if (e->kind == Event::Done) {
      EXPECT_TRUE(e->ok) << *e;
      results.push_back(e->text);
    }
  }
  std::sort(results.begin(), results.end());
  EXPECT_EQ(results, (std::vector<std::wstring>{L"Instalação concluída em " + first,
                                                L"Instalação concluída em " + second}));
  for (const auto& d : {first, second})
    EXPECT_EQ(test::readBytes(d + kPathSeparator + L"Launcher.exe"), "MZ launcher");
  EXPECT_FALSE(tempArchiveLeft());
}

// Installs straight from a server that answers ranges of one version.

// A streamed run's reports, taken apart: its entry lines ("  [i/n] name",
// which land as files do, beside the download), its size lines, its
// percents (checked to never go back and to end at 100) and the rest, in
// order.
struct StreamedRun {
  std::vector<Event> lines;
  std::vector<std::wstring> entries;
  bool percentsRise = true;
  int lastPercent = -1;
};
StreamedRun takeApart(const std::vector<Event>& got) {
  StreamedRun run;
  for (const Event& e : got) {
    if (e.kind == Event::Progress) {
      run.percentsRise = run.percentsRise && e.percent >= run.lastPercent;
      run.lastPercent = e.percent;
    } else if (e.kind == Event::Log && e.text.rfind(L"  [", 0) == 0) {
      run.entries.push_back(e.text);
    } else if (!(e.kind == Event::Log && e.text.size() > 3 && e.text.rfind(L"  ", 0) == 0 &&
                 e.text.compare(e.text.size() - 3, 3, L" MB") == 0 &&
                 e.text.find(L" / ") != std::wstring::npos)) {
      run.lines.push_back(e);
    }
  }
  return run;
}

std::vector<Event> streamedLines(const std::wstring& statusText, const std::wstring& url) {
  return {Event::status(statusText), Event::log(L"Baixando de " + url + L" ..."),
          Event::log(L"Download concluído."), Event::status(L"Extraindo arquivos..."),
          Event::log(L"Extração concluída.")};
}

std::vector<ZipEntry> streamedGame() {
  auto files = gameFiles();
  files.push_back({"data/stored.bin", test::noiseBytes(400 * 1024), true});
  files.push_back({"data/big.pak", test::noiseBytes(3 * 1024 * 1024 + 5)});
  return files;
}

// Every file entry of `entries` is in `dir`, byte for byte.
void expectFiles(const std::wstring& dir, const std::vector<ZipEntry>& entries, const char* name) {
  for (const ZipEntry& e : entries) {
    if (e.name.back() == '/') continue;
    std::wstring path = dir;
    path.push_back(kPathSeparator);
    for (const wchar_t c : utf8ToWide(e.name)) path.push_back(c == L'/' ? kPathSeparator : c);
    EXPECT_TRUE(test::readBytes(path) == e.data) << name << ": " << e.name;
  }
}

TEST_F(InstallJobTest, OnlineStreamsFromARealServerAndARepairFetchesOnlyWhatDiffers) {
  test::TempDir served;
  test::NginxServer nginx(served.path());
  if (!nginx.running()) GTEST_SKIP() << nginx.error();
  // Natively the client is told of the test's CA; under Wine the prefix trusts it.
  trustCaForTests(nginx.caFile().wstring());
  struct Untrust {
    ~Untrust() { trustCaForTests(L""); }
  } untrust;
  const auto servedFile = [&](const char* name) { return (nginx.root() / name).wstring(); };
  auto main = streamedGame();
  const std::vector<ZipEntry> sound = {{"sound/", ""}, {"sound/a.ogg", test::noiseBytes(200000)}};
  ASSERT_TRUE(test::writeZip(servedFile("main.zip"), main));
  ASSERT_TRUE(test::writeZip(servedFile("sound.zip"), sound));
  const uint64_t mainSize = test::readBytes(servedFile("main.zip")).size();
  const uint64_t soundSize = test::readBytes(servedFile("sound.zip")).size();
  const std::wstring mainUrl = nginx.wideUrl("main.zip"), soundUrl = nginx.wideUrl("sound.zip");
  online(mainUrl, mainSize, soundUrl, soundSize);

  // Nothing the size of an archive ever appears in the temporary folder.
  uint64_t largestTemp = 0;
  const auto watchTemp = [&](const Event&) {
    std::error_code ec;
    for (const auto& item : std::filesystem::directory_iterator(folders.tempFolder(), ec))
      if (item.is_regular_file(ec)) largestTemp = std::max<uint64_t>(largestTemp, item.file_size(ec));
  };
  StreamedRun run = takeApart(runJob({installDir, true}, watchTemp));
  std::vector<Event> want = streamedLines(L"Baixando cliente principal...", mainUrl);
  const auto soundLines = streamedLines(L"Baixando sons do jogo...", soundUrl);
  want.insert(want.end(), soundLines.begin(), soundLines.end());
  for (const Expect& e : shortcutsOk(installDir))
    if (e.event.kind != Event::Progress) want.push_back(e.event);
  EXPECT_EQ(run.lines, want);
  EXPECT_EQ(run.entries, (std::vector<std::wstring>{L"  [1/7] Launcher.exe"}));
  EXPECT_TRUE(run.percentsRise);
  EXPECT_EQ(run.lastPercent, 100);
  expectFiles(installDir, main, "first install");
  expectFiles(installDir, sound, "first install");
  EXPECT_LT(largestTemp, MiB);
  EXPECT_FALSE(downloadLeft());
  // Every byte comes once: the tail asked first holds the directory and the
  // last entries' bytes, which are not asked for again.
  const uint64_t tail = 256 * 1024;
  EXPECT_EQ(nginx.bytesServed(), mainSize + soundSize);

  // A new release changes one file and adds one; the player had deleted
  // one, left one of the same size but other bytes, and added one.
  main[2].data = test::noiseBytes(300 * 1024 + 1);  // data/world.dat
  main.push_back({"data/new.txt", "novo"});
  ASSERT_TRUE(test::writeZip(servedFile("main.zip"), main));
  const auto inDir = [&](const char* relative) {
    std::wstring path = installDir + kPathSeparator;
    for (const char* c = relative; *c; ++c) path.push_back(*c == '/' ? kPathSeparator : wchar_t(*c));
    return path;
  };
  deleteFile(inDir("Korvan.ini"));
  std::string other = main[6].data;  // data/big.pak
  other[1000] ^= 1;
  test::writeBytes(inDir("data/big.pak"), other);
  test::writeBytes(inDir("data/mine.cfg"), "do jogador");
  const uint64_t before = nginx.bytesServed();
  online(mainUrl, mainSize, soundUrl, soundSize);
  run = takeApart(runJob({installDir, false}));
  ASSERT_FALSE(run.lines.empty());

  EXPECT_TRUE(run.lines.back().ok) << run.lines.back();
  // Launcher.exe, fala.txt and stored.bin stay; world.dat, Korvan.ini,
  // big.pak and new.txt come again.
  EXPECT_TRUE(std::any_of(run.lines.begin(), run.lines.end(), [](const Event& e) {
    return e.text.rfind(L"  3 arquivos já instalados; baixando ", 0) == 0;
  }));
  expectFiles(installDir, main, "repair");
  EXPECT_EQ(test::readBytes(inDir("data/mine.cfg")), "do jogador");
  const uint64_t changed = 300 * 1024 + 3 * 1024 * 1024 + 64 * 1024;
  EXPECT_LE(nginx.bytesServed() - before, tail + changed + 256 * 1024);
  EXPECT_GT(nginx.bytesServed() - before, 3u * 1024 * 1024);
}

// One request in a paced nginx's access log: status, body bytes sent, range.
struct Served {
  int status = 0;
  uint64_t bytes = 0;
  std::string range;
};
std::vector<Served> servedRequests(const test::NginxServer& nginx) {
  std::vector<Served> out;
  std::istringstream log(test::readBytes((nginx.caFile().parent_path() / "access.log").wstring()));
  std::string line;
  while (std::getline(log, line)) {
    std::istringstream fields(line);
    Served s;
    std::string uri;
    fields >> s.status >> s.bytes >> uri >> s.range;
    out.push_back(s);
  }
  return out;
}

// Pause lets go of the connection and keeps every byte and every file;
// Continue asks for exactly what is left. A release that came out while
// paused takes the path of a file that changed; Close (cancel) while paused
// ends the run at once. Natively only: nginx paces there.
TEST_F(InstallJobTest, AStreamedDownloadPausesAndGoesOnAtTheNextByte) {
  if (test::underWine()) GTEST_SKIP() << "the shared nginx does not pace";
  test::TempDir served;
  test::NginxServer nginx(served.path(), "1m");
  if (!nginx.running()) GTEST_SKIP() << nginx.error();
  trustCaForTests(nginx.caFile().wstring());
  struct Untrust {
    ~Untrust() { trustCaForTests(L""); }
  } untrust;
  const std::wstring zipPath = (nginx.root() / "main.zip").wstring();
  const auto v1 = streamedGame();
  auto v2 = streamedGame();
  v2[6].data = test::noiseBytes(3 * 1024 * 1024 + 9, 7);  // data/big.pak, another release
  const std::string bytes2 = zipBytes(v2);

  enum class Then { Continue, ReleaseThenContinue, Cancel };
  for (const Then then : {Then::Continue, Then::ReleaseThenContinue, Then::Cancel}) {
    SCOPED_TRACE(static_cast<int>(then));
    ASSERT_TRUE(test::writeZip(zipPath, v1));
    const uint64_t size = test::readBytes(zipPath).size();
    const size_t logBefore = servedRequests(nginx).size();
    online(nginx.wideUrl("main.zip"), size, L"", 0);
    test::UiPump pump;
    startInstallJob({installDir, false});
    std::vector<Event> events;
    bool sawRate = false;
    const auto next = [&](std::chrono::milliseconds wait) {
      if (auto e = pump.next(wait)) events.push_back(*e);
      if (pump.figures() && pump.figures()->bytesPerSecond) sawRate = true;
      return !events.empty() && events.back().kind == Event::Done;
    };
    // The result is the run's last report: the pause state too is settled before it.
    const auto nothingAfterTheResult = [&] {
      const size_t states = pump.pauseStates().size();
      EXPECT_FALSE(pump.next(std::chrono::milliseconds(300)).has_value());
      EXPECT_EQ(pump.pauseStates().size(), states) << "a pause state after the result";
      EXPECT_EQ(pump.pauseStates().back(), 0u);
    };
    // Paused once a MiB is in and the speed is known.
    for (int i = 0; i < 400 && !(sawRate && pump.figures()->bytesDone > MiB); ++i)
      ASSERT_FALSE(next(std::chrono::milliseconds(50))) << "ended before the pause";
    ASSERT_EQ(pauseInstall(), PauseState::Paused);
    const auto pausedAt = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - pausedAt < std::chrono::milliseconds(1500))
      ASSERT_FALSE(next(std::chrono::milliseconds(50)));
    const uint64_t servedPaused = nginx.bytesServed();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(nginx.bytesServed(), servedPaused) << "bytes still flow while paused";
    EXPECT_TRUE(test::exists(installDir + kPathSeparator + L"Launcher.exe")) << "a landed file went";

    if (then == Then::Cancel) {
      cancelInstall();
      while (!next(std::chrono::seconds(5))) {
        ASSERT_LT(std::chrono::steady_clock::now() - pausedAt, std::chrono::seconds(10));
      }
      EXPECT_FALSE(events.back().ok);
      nothingAfterTheResult();
      EXPECT_LT(std::chrono::steady_clock::now() - pausedAt, std::chrono::seconds(5));
      EXPECT_EQ(nginx.bytesServed(), servedPaused);
      continue;
    }
    if (then == Then::ReleaseThenContinue) test::writeBytes(zipPath, bytes2);
    EXPECT_EQ(resumeInstall(), PauseState::Running);
    while (!next(std::chrono::seconds(30))) {
    }
    ASSERT_TRUE(events.back().ok) << events.back();
    nothingAfterTheResult();
    expectFiles(installDir, then == Then::Continue ? v1 : v2, "after Continue");
    EXPECT_TRUE(sawRate);
    // Running, paused, running again, and idle once every byte is in.
    ASSERT_GE(pump.pauseStates().size(), 4u);
    EXPECT_EQ(std::vector<unsigned>(pump.pauseStates().begin(), pump.pauseStates().begin() + 3),
              (std::vector<unsigned>{1, 2, 1}));
    EXPECT_EQ(pump.pauseStates().back(), 0u);

    const std::vector<Served> log = servedRequests(nginx);
    ASSERT_GE(log.size(), logBefore + 3) << "the tail, the entries, and the rest after Continue";
    if (then == Then::Continue) {
      // bytes=A-B until the pause, bytes=K-B after it: the rest, exactly,
      // from where the bytes kept end (what was on its way when the
      // connection closed is all that comes twice).
      const Served& before = log[logBefore + 1];
      const Served& after = log[logBefore + 2];
      uint64_t a = 0, b = 0, k = 0, b2 = 0;
      ASSERT_EQ(std::sscanf(before.range.c_str(), "bytes=%" SCNu64 "-%" SCNu64, &a, &b), 2) << before.range;
      ASSERT_EQ(std::sscanf(after.range.c_str(), "bytes=%" SCNu64 "-%" SCNu64, &k, &b2), 2) << after.range;
      EXPECT_EQ(after.status, 206);
      EXPECT_EQ(b2, b);
      EXPECT_GT(k, a + MiB - 1);
      EXPECT_LE(k, a + before.bytes);
      EXPECT_EQ(after.bytes, b - k + 1);
      EXPECT_LT(a + before.bytes - k, 256 * 1024) << "fetched twice";
      EXPECT_EQ(log.size(), logBefore + 3);
    }
    std::filesystem::remove_all(test::fsPath(installDir));
  }
}

// The diagnostics log of what `run` does.
std::string diagLogOf(const std::function<void()>& run) {
  startDiagnostics();
  run();
  stopDiagLog();
  const std::wstring path = tempFolderPath() + kDiagLogName;
  std::string text = test::readBytes(path);
  deleteFile(path);
  return text;
}

TEST_F(InstallJobTest, StreamedDownloadsResumeAndStartOverWhenTheFileChanges) {
  const auto v1 = streamedGame();
  auto v2 = streamedGame();
  v2[4].data = "[Client]\nversion=2\n";  // Korvan.ini
  // Another release of exactly the same size: one byte of the stored entry.
  auto v3 = streamedGame();
  v3[5].data[1000] ^= 0x5A;
  const std::string bytes1 = zipBytes(v1), bytes2 = zipBytes(v2), bytes3 = zipBytes(v3);
  ASSERT_EQ(bytes3.size(), bytes1.size());
  // Where the stored entry's bytes and the big entry's sit in the first.
  const size_t stored = bytes1.find(v1[5].data.substr(0, 64));
  ASSERT_NE(stored, std::string::npos);
  using Later = Route::Faults::Later;
  struct Case {
    const char* name;
    std::vector<uint64_t> cuts;  // per answer: the tail, then the body's
    int changedFrom = 0;         // 0: never
    bool changesEachTime = false;
    int shiftedAnswer = 0;  // its 206 names a first byte one past the one asked for
    const std::vector<ZipEntry>* installed = nullptr;  // null: the run fails, with `failure`
    std::wstring resumeLine;                           // the first, or empty
    // From answer `laterFrom` on, ranges are answered as `later` says.
    bool laterToo = false;
    Later later = Later::Whole;
    int laterFrom = 2;
    uint64_t maxRangeBytes = 0, rangeExtraBytes = 0, rangeTotalExtra = 0;
    bool ignoreIfRange = false;
    int serverErrorAnswer = 0;               // that answer is a 500, once
    const std::string* changedTo = nullptr;  // null: the second release
    bool downloadsWhole = false;             // the download-first flow takes over
    const char* logLine = "";                // in the diagnostics log
    std::wstring failure;                    // after "Falha ao baixar: ", then the URL
  };
  const Case cases[] = {
      {"a cut inside the stored entry", {UINT64_MAX, stored + 1000}, 0, false, 0, &v1,
       L"  Conexão interrompida; retomando a partir de 0 MB..."},
      {"a cut inside the deflated big entry", {UINT64_MAX, bytes1.size() - 400000}, 0, false, 0, &v1,
       L"  Conexão interrompida; retomando a partir de 3 MB..."},
      {"a cut inside the tail with the directory", {200000}, 0, false, 0, &v1,
       L"  Conexão interrompida; retomando a partir de 0 MB..."},
      {"changed between the directory and the body", {}, 2, false, 0, &v2, L""},
      // Bytes of another offset are never fed: such a server is not streamed from.
      {.name = "a 206 for other bytes than asked for", .shiftedAnswer = 2, .installed = &v1,
       .downloadsWhole = true, .logLine = "named other bytes"},
      {"changed during a resume", {UINT64_MAX, stored + 1000}, 3, false, 0, &v2,
       L"  Conexão interrompida; retomando a partir de 0 MB..."},
      // Nodes behind a balancer, each with its own ETag: no two answers of
      // one version, but a whole download works.
      // WinHTTP keeps its connection between requests, where the validator
      // stays: there the range is answered whole.
      {.name = "a validator that differs per request", .changesEachTime = true, .installed = &v1,
       .downloadsWhole = true, .logLine = "another version answered again|answered with the whole file"},
      {.name = "a 206 to the tail, then 200 to every later range", .installed = &v1, .laterToo = true,
       .later = Later::Whole, .downloadsWhole = true, .logLine = "answered with the whole file"},
      // Part of the body streamed first: the bar stays where it got to.
      {.name = "206s of 1 MiB, then 200 from the fourth answer", .installed = &v1, .laterToo = true,
       .later = Later::Whole, .laterFrom = 4, .maxRangeBytes = 1024 * 1024, .downloadsWhole = true,
       .logLine = "answered with the whole file"},
      {.name = "multipart answers to later ranges", .installed = &v1, .laterToo = true,
       .later = Later::Multipart, .downloadsWhole = true, .logLine = "(multipart)"},
      {.name = "later Content-Ranges shifted by one", .installed = &v1, .laterToo = true,
       .later = Later::Shifted, .downloadsWhole = true, .logLine = "named other bytes"},
      {.name = "replaced by a file of the same size, If-Range ignored", .changedFrom = 2, .installed = &v3,
       .ignoreIfRange = true, .changedTo = &bytes3, .logLine = "the file changed on the server; starting over"},
      // Well-formed short answers are progress: no wait, no resume.
      {.name = "206s of at most 300 KiB", .installed = &v1, .maxRangeBytes = 300 * 1024},
      {.name = "a 206 carrying more than asked for", .installed = &v1, .rangeExtraBytes = 5000},
      {.name = "a tail shorter than asked for", .installed = &v1, .maxRangeBytes = 100 * 1024,
       .downloadsWhole = true, .logLine = "stream: not streamed"},
      {.name = "a tail that does not end at the file's total", .installed = &v1, .rangeTotalExtra = 1,
       .downloadsWhole = true, .logLine = "stream: not streamed"},
      // Taken down between the tail and the body: said at once, no resumes.
      {.name = "a 404 to a later range", .laterToo = true, .later = Later::Gone, .failure = L"HTTP 404 em "},
      {.name = "a compressed 206 to a later range", .laterToo = true, .later = Later::Encoded,
       .failure = L"o servidor enviou o arquivo compactado (gzip): "},
      // A server error may pass: resumed as a break is.
      {.name = "a 500 to a later range, once", .installed = &v1,
       .resumeLine = L"  Conexão interrompida; retomando a partir de 0 MB...", .serverErrorAnswer = 2},
  };
  for (const Case& c : cases) {
    SetUp();
    test::TestServer faulty;
    Route route{.body = bytes1, .headers = {{"ETag", "\"one\""}}};
    route.faults = Route::Faults{.cuts = c.cuts};
    route.faults->etagPerConnection = c.changesEachTime;
    if (c.shiftedAnswer) {
      route.faults->rangeStartExtra = 1;
      route.faults->rangeStartExtraAnswer = c.shiftedAnswer;
    }
    if (c.changedFrom) {
      route.faults->changedBody = c.changedTo ? *c.changedTo : bytes2;
      route.faults->changedHeaders = {{"ETag", "\"two\""}};
      route.faults->changedFrom = c.changedFrom;
    }
    if (c.laterToo) {
      route.faults->laterFrom = c.laterFrom;
      route.faults->later = c.later;
    }
    route.faults->maxRangeBytes = c.maxRangeBytes;
    route.faults->rangeExtraBytes = c.rangeExtraBytes;
    route.faults->rangeTotalExtra = c.rangeTotalExtra;
    route.faults->ignoreIfRange = c.ignoreIfRange;
    route.faults->serverErrorAnswer = c.serverErrorAnswer;
    faulty.route("/main.zip", route);
    const std::wstring url = faulty.wideUrl("/main.zip");
    online(url, bytes1.size(), L"", 0);
    std::vector<Event> got;
    const std::string diag = diagLogOf([&] { got = runJob({installDir, false}); });
    ASSERT_FALSE(got.empty());
    if (!c.installed) {
      EXPECT_EQ(got.back(), Event::done(false, L"Falha ao baixar: " + c.failure + url)) << c.name;
      EXPECT_EQ(faulty.answers("/main.zip"), 2) << c.name;
      EXPECT_FALSE(tempArchiveLeft()) << c.name;
      continue;
    }
    EXPECT_TRUE(got.back().ok) << c.name << ": " << got.back();
    expectFiles(installDir, *c.installed, c.name);
    EXPECT_TRUE(takeApart(got).percentsRise) << c.name << ": the bar went back";
    const auto resume = std::find_if(got.begin(), got.end(), [](const Event& e) {
      return e.text.rfind(L"  Conexão interrompida", 0) == 0;
    });
    EXPECT_EQ(resume == got.end() ? L"" : resume->text, c.resumeLine) << c.name;
    EXPECT_FALSE(tempArchiveLeft()) << c.name;
    // The whole archive is fetched by one request without a range, once.
    const std::vector<test::SeenRequest> seen = faulty.seen();
    const auto whole = std::count_if(seen.begin(), seen.end(),
                                     [](const test::SeenRequest& r) { return !r.hasHeader("range"); });
    EXPECT_EQ(whole, c.downloadsWhole ? 1 : 0) << c.name;
    // "a|b": either line.
    const std::string lines = c.logLine;
    bool logged = false;
    for (size_t start = 0; start <= lines.size() && !logged;) {
      const size_t bar = std::min(lines.find('|', start), lines.size());
      logged = diag.find(lines.substr(start, bar - start)) != std::string::npos;
      start = bar + 1;
    }
    EXPECT_TRUE(logged) << c.name << ": no '" << c.logLine << "' in\n" << diag;
    std::filesystem::remove_all(test::fsPath(installDir));
  }
}

// A directory larger than the tail comes by more ranges: they resume after a
// break and take short answers as progress, as the entries' ranges do.
TEST_F(InstallJobTest, AStreamedDirectoryBeyondTheTailResumesAndTakesShortAnswers) {
  std::vector<ZipEntry> files{{"Launcher.exe", "MZ launcher"}};
  for (int i = 0; i < 5000; ++i)
    files.push_back({"data/" + std::string(95, 'n') + std::to_string(10000 + i) + ".txt", std::to_string(i)});
  const std::string bytes = zipBytes(files);
  const size_t directory = bytes.find(std::string("PK\1\2", 4));
  ASSERT_NE(directory, std::string::npos);
  ASSERT_GT(bytes.size() - directory, 600u * 1024) << "a directory well beyond the tail";
  struct Case {
    const char* name;
    std::vector<uint64_t> cuts;  // per answer: the tail, then the directory's
    uint64_t maxRangeBytes;
    std::wstring resumeLine;
  };
  const Case cases[] = {
      {"a break in the directory", {UINT64_MAX, 100000}, 0, L"  Conexão interrompida; retomando a partir de 0 MB..."},
      {"short answers for the directory", {}, 300 * 1024, L""},
  };
  for (const Case& c : cases) {
    SetUp();
    test::TestServer faulty;
    Route route{.body = bytes, .headers = {{"ETag", "\"one\""}}};
    route.faults = Route::Faults{.cuts = c.cuts};
    route.faults->maxRangeBytes = c.maxRangeBytes;
    faulty.route("/main.zip", route);
    online(faulty.wideUrl("/main.zip"), bytes.size(), L"", 0);
    const std::vector<Event> got = runJob({installDir, false});
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got.back().ok) << c.name << ": " << got.back();
    expectFiles(installDir, files, c.name);
    std::vector<std::wstring> resumes;
    for (const Event& e : got)
      if (e.text.rfind(L"  Conexão interrompida", 0) == 0) resumes.push_back(e.text);
    EXPECT_EQ(resumes, c.resumeLine.empty() ? std::vector<std::wstring>{} : std::vector{c.resumeLine}) << c.name;
    for (const auto& r : faulty.seen()) EXPECT_TRUE(r.hasHeader("range")) << c.name << ": streamed, no whole download";
    std::filesystem::remove_all(test::fsPath(installDir));
  }
}

// Each answer that does not allow streaming keeps the download into a
// temporary archive: the tail is asked for, then the whole file.
TEST_F(InstallJobTest, ServersThatDoNotAllowStreamingGetTheWholeDownload) {
  const auto files = gameFiles();
  const std::string bytes = zipBytes(files);
  struct Case {
    const char* name;
    Route route;
  };
  const Case cases[] = {
      {"no ranges", {.body = bytes, .headers = {{"ETag", "\"one\""}}, .servesRanges = false}},
      {"no validator", {.body = bytes}},
      {"a weak ETag only", {.body = bytes, .headers = {{"ETag", "W/\"one\""}}}},
      {"chunked", {.body = bytes, .framing = Route::Framing::Chunked, .headers = {{"ETag", "\"one\""}}}},
  };
  for (const Case& c : cases) {
    SetUp();
    test::TestServer plain;
    plain.route("/main.zip", c.route);
    online(plain.wideUrl("/main.zip"), bytes.size(), L"", 0);
    const std::vector<Event> got = runJob({installDir, false});
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got.back().ok) << c.name << ": " << got.back();
    expectFiles(installDir, files, c.name);
    const std::vector<test::SeenRequest> seen = plain.seen();
    ASSERT_EQ(seen.size(), 2u) << c.name;
    EXPECT_EQ(seen[0].header("range"), "bytes=-262144") << c.name;
    EXPECT_FALSE(seen[1].hasHeader("range")) << c.name;
    EXPECT_FALSE(downloadLeft()) << c.name;
    std::filesystem::remove_all(test::fsPath(installDir));
  }
}

std::string gzipOf(const std::string& bytes) {
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> deflater(libdeflate_alloc_compressor(6),
                                                                                    libdeflate_free_compressor);
  std::string out(libdeflate_gzip_compress_bound(deflater.get(), bytes.size()), '\0');
  out.resize(libdeflate_gzip_compress(deflater.get(), bytes.data(), bytes.size(), out.data(), out.size()));
  return out;
}

// An archive must arrive as its own bytes: every request asks for identity,
// and an answer compressed all the same fails by saying so, in both flows.
TEST_F(InstallJobTest, CompressedAnswersAreAskedAwayOrRefusedByName) {
  const auto files = streamedGame();
  const std::string bytes = zipBytes(files), gzipped = gzipOf(bytes);
  struct Case {
    const char* name;
    Route route;
    bool installs;
  };
  const Case cases[] = {
      {"compresses unless asked for identity, streams",
       {.body = bytes, .headers = {{"ETag", "\"one\""}}, .gzipBody = gzipped},
       true},
      {"compresses unless asked for identity, no ranges", {.body = bytes, .servesRanges = false, .gzipBody = gzipped},
       true},
      {"compresses always, with ranges",
       {.body = gzipped, .headers = {{"ETag", "\"one\""}, {"Content-Encoding", "gzip"}}},
       false},
      {"compresses always, no ranges",
       {.body = gzipped, .headers = {{"Content-Encoding", "gzip"}}, .servesRanges = false},
       false},
  };
  for (const Case& c : cases) {
    SetUp();
    test::TestServer plain;
    plain.route("/main.zip", c.route);
    const std::wstring url = plain.wideUrl("/main.zip");
    online(url, bytes.size(), L"", 0);
    const std::vector<Event> got = runJob({installDir, false});
    ASSERT_FALSE(got.empty());
    if (c.installs) {
      EXPECT_TRUE(got.back().ok) << c.name << ": " << got.back();
      expectFiles(installDir, files, c.name);
    } else {
      EXPECT_EQ(got.back(), Event::done(false, L"Falha ao baixar: o servidor enviou o arquivo compactado (gzip): " + url))
          << c.name;
      EXPECT_FALSE(installed("Launcher.exe")) << c.name;
    }
    for (const auto& r : plain.seen()) EXPECT_EQ(r.header("accept-encoding"), "identity") << c.name;
    EXPECT_FALSE(downloadLeft()) << c.name;
    std::filesystem::remove_all(test::fsPath(installDir));
  }
}

// A file that fails to land once every range has arrived keeps its cause:
// the page shows its hint, the log its system code.
TEST_F(InstallJobTest, AStreamedFailureAfterTheLastRangeKeepsItsCause) {
  if (test::underWine()) GTEST_SKIP() << "POSIX errors";
  struct Case {
    const char* name;
    std::string lastName;    // the last entry
    uint64_t fileSizeLimit;  // 0: none
    std::string cause;       // in the log's result line
  };
  const Case cases[] = {
      {"an uncreatable file", "data/" + std::string(300, 'x') + ".txt", 0, "[cause: path_too_long, errno 36]"},
      {"a write refused (the file size limit)", "data/last.bin", 200 * 1024, "[cause: unclassified, errno 27]"},
  };
  for (const Case& c : cases) {
    SetUp();
    const std::vector<ZipEntry> files = {
        {"Launcher.exe", "MZ launcher"},
        {"data/a.txt", "a"},
        {c.lastName, test::noiseBytes(c.fileSizeLimit ? 220 * 1024 : 100, 5), true}};
    const std::string bytes = zipBytes(files);
    test::TestServer faulty;
    Route route{.body = bytes, .headers = {{"ETag", "\"one\""}}};
    route.faults = Route::Faults{};
    faulty.route("/main.zip", route);
    online(faulty.wideUrl("/main.zip"), bytes.size(), L"", 0);
    std::vector<Event> got;
    const std::string diag = diagLogOf([&] {
      test::FileSizeLimit limit(c.fileSizeLimit ? c.fileSizeLimit : ~uint64_t{0} >> 1);
      got = runJob({installDir, false});
    });
    ASSERT_FALSE(got.empty());
    EXPECT_FALSE(got.back().ok) << c.name;
    EXPECT_EQ(got.back().text.rfind(L"Falha ao extrair: ", 0), 0u) << c.name << ": " << got.back();
    const size_t result = diag.find("result: failed: Falha ao extrair: ");
    ASSERT_NE(result, std::string::npos) << c.name << "\n" << diag;
    const std::string line = diag.substr(result, diag.find('\n', result) - result);
    EXPECT_NE(line.find(c.cause), std::string::npos) << c.name << ": " << line;
    EXPECT_TRUE(installed("Launcher.exe")) << c.name << ": the files before it landed";
    std::filesystem::remove_all(test::fsPath(installDir));
  }
}

// A little-endian field of a zip's bytes, read and written.
uint32_t zipField(const std::string& zip, size_t at, int width) {
  uint32_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(zip[at + i]);
  return v;
}
void setZipField(std::string& zip, size_t at, int width, uint32_t v) {
  for (int i = 0; i < width; ++i) zip[at + i] = static_cast<char>(v >> (8 * i));
}
// The end record's place, and `name`'s directory record's.
size_t endRecordOf(const std::string& zip) { return zip.rfind(std::string("PK\5\6", 4)); }
size_t centralRecordOf(const std::string& zip, const std::string& name) {
  for (size_t at = zipField(zip, endRecordOf(zip) + 16, 4); zip.compare(at, 4, "PK\1\2", 4) == 0;) {
    const size_t n = zipField(zip, at + 28, 2);
    if (zip.compare(at + 46, n, name) == 0) return at;
    at += 46 + n + zipField(zip, at + 30, 2) + zipField(zip, at + 32, 2);
  }
  return std::string::npos;
}

// An archive whose records lie is refused as the download-first flow
// refuses it: a lying directory before any byte of the body is asked for, a
// lying local header before its entry writes, on a fresh install as on a
// repair, and the folder is free again for the next run.
TEST_F(InstallJobTest, AStreamedArchiveThatLiesIsRefusedAsTheDownloadIs) {
  std::vector<ZipEntry> files = gameFiles();
  // Fewer stored bytes than a lie of 8 more header bytes.
  files.push_back({"version.txt", "1.0", true});
  const std::string good = zipBytes(files);
  const auto localExtra = [&](const char* name, uint16_t length) {
    return [&good, name, length](std::string& z) {
      setZipField(z, zipField(good, centralRecordOf(good, name) + 42, 4) + 28, 2, length);
    };
  };
  struct Lie {
    const char* what;
    std::function<void(std::string&)> patch;
    const char* liar;  // the entry refused; null: refused with the directory
  };
  const Lie lies[] = {
      {"a local offset past the body",
       [](std::string& z) {
         setZipField(z, centralRecordOf(z, "Korvan.ini") + 42, 4, static_cast<uint32_t>(z.size()));
       },
       nullptr},
      {"an end record counting an entry fewer",
       [](std::string& z) {
         for (const size_t at : {endRecordOf(z) + 8, endRecordOf(z) + 10})
           setZipField(z, at, 2, zipField(z, at, 2) - 1);
       },
       nullptr},
      {"the last local header 8 bytes longer", localExtra("version.txt", 8), "version.txt"},
      {"a middle local header 65535 bytes longer", localExtra("data/Ações/fala.txt", 65535),
       "data/Ações/fala.txt"},
  };
  const auto pathOf = [&](const std::string& name) {
    std::wstring path = installDir + kPathSeparator;
    for (const wchar_t c : utf8ToWide(name)) path.push_back(c == L'/' ? kPathSeparator : c);
    return path;
  };
  for (const Lie& lie : lies) {
    std::string bytes = good;
    lie.patch(bytes);
    // The download-first flow: no validator, so the archive comes whole.
    SetUp();
    std::filesystem::remove_all(test::fsPath(installDir));
    {
      test::TestServer plain;
      plain.route("/main.zip", {.body = bytes});
      online(plain.wideUrl("/main.zip"), bytes.size(), L"", 0);
      const std::vector<Event> got = runJob({installDir, false});
      ASSERT_FALSE(got.empty()) << lie.what;
      EXPECT_EQ(
          got.back(),
          doneOnTempArchive(got, L"Falha ao extrair: zip inválido ou corrompido: ", L"Korvan_Main")
              .event)
          << lie.what;
      EXPECT_FALSE(installed("Launcher.exe")) << lie.what;
    }
    for (const bool repair : {false, true}) {
      if (repair && !lie.liar) continue;
      const std::string label = std::string(lie.what) + (repair ? ", repair" : ", fresh");
      SetUp();
      std::filesystem::remove_all(test::fsPath(installDir));
      if (repair) {
        for (const ZipEntry& e : files) {
          if (e.name.back() == '/') continue;
          std::filesystem::create_directories(test::fsPath(pathOf(e.name)).parent_path());
          test::writeBytes(pathOf(e.name), e.name == lie.liar ? "do jogador" : e.data);
        }
      }
      test::TestServer streaming;
      Route route{.body = bytes, .headers = {{"ETag", "\"one\""}}};
      route.faults = Route::Faults{};
      streaming.route("/main.zip", route);
      const std::wstring url = streaming.wideUrl("/main.zip");
      online(url, bytes.size(), L"", 0);
      const std::vector<Event> got = runJob({installDir, false});
      ASSERT_FALSE(got.empty()) << label;
      EXPECT_EQ(got.back(),
                Event::done(false, L"Falha ao extrair: zip inválido ou corrompido: " + url))
          << label;
      if (!lie.liar) {
        EXPECT_FALSE(installed("Launcher.exe")) << label;
        EXPECT_EQ(streaming.answers("/main.zip"), 1) << label << ": only the tail was asked for";
        continue;
      }
      EXPECT_TRUE(installed("Launcher.exe")) << label;
      if (repair)
        EXPECT_EQ(test::readBytes(pathOf(lie.liar)), "do jogador") << label;
      else
        EXPECT_FALSE(test::exists(pathOf(lie.liar))) << label;
      EXPECT_FALSE(tempArchiveLeft()) << label;
    }
  }
  // Nothing holds the folder: the good archive installs into it now.
  SetUp();
  test::TestServer streaming;
  Route route{.body = good, .headers = {{"ETag", "\"one\""}}};
  route.faults = Route::Faults{};
  streaming.route("/main.zip", route);
  online(streaming.wideUrl("/main.zip"), good.size(), L"", 0);
  const std::vector<Event> got = runJob({installDir, false});
  ASSERT_FALSE(got.empty());
  EXPECT_TRUE(got.back().ok) << got.back();
  expectFiles(installDir, files, "after the refusals");
}

// What the plan refuses by name or method: an entry named as the install's
// own lock (its release would delete it after "Instalação concluída"), and a
// streamed directory naming a method nothing decodes, refused before any
// entry's byte is asked for.
TEST_F(InstallJobTest, OwnNamesAndUndecodableMethodsAreRefused) {
  auto files = gameFiles();
  files.push_back({".korvan-install.lock", "not the lock"});
  offline(files);
  std::vector<Event> got = runJob({installDir, false});
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(),
            Event::done(false,
                        L"Falha ao extrair: caminho inválido dentro do zip: .korvan-install.lock"));
  std::filesystem::remove_all(test::fsPath(installDir));

  SetUp();
  std::string bytes = zipBytes(gameFiles());
  // Deflate64 (9) for the last entry, in its directory record and local header.
  const size_t record = bytes.rfind(std::string("PK\1\2", 4));
  ASSERT_NE(record, std::string::npos);
  uint32_t local = 0;
  for (int i = 3; i >= 0; --i)
    local = local << 8 | static_cast<unsigned char>(bytes[record + 42 + i]);
  bytes[record + 10] = 9;
  bytes[local + 8] = 9;
  Route route{.body = bytes, .headers = {{"ETag", "\"one\""}}};
  route.faults = Route::Faults{};
  server.route("/main.zip", route);
  online(server.wideUrl("/main.zip"), bytes.size(), L"", 0);
  got = runJob({installDir, false});
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), Event::done(false,
                                    L"Falha ao extrair: método de compressão não suportado: "
                                    L"Deflate64 (9) em Korvan.ini"));
  EXPECT_FALSE(installed("Launcher.exe"));
  EXPECT_EQ(server.answers("/main.zip"), 1) << "only the tail was asked for";
}

// Sealed archives: the URL carries the directory's SHA-256, the directory
// each file's.

// The zip's CRC-32 table entry for `i`.
uint32_t crcEntry(uint32_t i) {
  for (int k = 0; k < 8; ++k) i = (i & 1) ? 0xEDB88320u ^ (i >> 1) : i >> 1;
  return i;
}
// `data` with its last four bytes chosen so that its CRC-32 is `crc`: all a
// forger needs to keep an entry's size and CRC-32.
std::string forgeCrc(std::string data, uint32_t crc) {
  const size_t n = data.size();
  uint32_t reg = 0xFFFFFFFF;
  for (size_t i = 0; i + 4 < n; ++i)
    reg = (reg >> 8) ^ crcEntry((reg ^ static_cast<unsigned char>(data[i])) & 0xFF);
  // Each table entry has a top byte of its own: the last four indexes follow
  // from the register wanted, walked backwards.
  uint32_t want = ~crc, index[4];
  for (int k = 3; k >= 0; --k) {
    uint32_t i = 0;
    while ((crcEntry(i) >> 24) != (want >> 24)) ++i;
    index[k] = i;
    want = (want ^ crcEntry(i)) << 8;
  }
  for (int k = 0; k < 4; ++k) {
    data[n - 4 + k] = static_cast<char>((index[k] ^ reg) & 0xFF);
    reg = (reg >> 8) ^ crcEntry(index[k]);
  }
  return data;
}

class StringBytes final : public ArchiveBytes {
 public:
  explicit StringBytes(const std::string& s) : s_(s) {}
  uint64_t size() const override { return s_.size(); }
  bool readExact(uint64_t at, unsigned char* buffer, uint32_t count) override {
    if (at > s_.size() || count > s_.size() - at) return false;
    std::memcpy(buffer, s_.data() + at, count);
    return true;
  }

 private:
  const std::string& s_;
};

// `zip` as korvan-pack seal makes it, each file entry's digest that of
// `contents` by name (an entry not there is left without one).
std::string sealZip(const std::string& zip, const std::map<std::string, std::string>& contents) {
  StringBytes bytes(zip);
  ZipDirectory dir;
  EXPECT_TRUE(readDirectory(bytes, &dir));
  std::vector<std::optional<Sha256Digest>> digests;
  for (const DirectoryEntry& e : dir.entries) {
    const auto found = contents.find(std::string(dir.rawName(e)));
    digests.emplace_back();
    if (found != contents.end() && found->first.back() != '/') {
      digests.back().emplace();
      EXPECT_TRUE(sha256Of(found->second.data(), found->second.size(), &*digests.back()));
    }
  }
  SealedTail tail;
  std::string problem;
  EXPECT_TRUE(sealArchiveTail(bytes, digests, &tail, &problem)) << problem;
  return zip.substr(0, static_cast<size_t>(tail.directoryOffset)) + tail.bytes;
}
std::map<std::string, std::string> contentsOf(const std::vector<ZipEntry>& entries) {
  std::map<std::string, std::string> contents;
  for (const ZipEntry& e : entries) contents[e.name] = e.data;
  return contents;
}
// `url` carrying the seal of `zip`'s directory.
std::wstring sealedUrlOf(const std::wstring& url, const std::string& zip) {
  StringBytes bytes(zip);
  Sha256Digest d;
  EXPECT_TRUE(directorySeal(bytes, &d));
  return sealedUrl(url, d);
}
// `zip` with the stored bytes of an entry whose contents were `before` now
// those of `after` (of the same size): found where they lie verbatim (a
// stored entry, or noise that deflate kept in stored blocks).
std::string patchEntryBytes(const std::string& zip, const std::string& before,
                            const std::string& after) {
  std::string patched = zip;
  for (size_t i = 0; i < before.size(); ++i) {
    if (before[i] == after[i]) continue;
    const size_t from = i >= 32 ? i - 32 : 0;
    const std::string around = before.substr(from, 64);
    const size_t at = zip.find(around);
    EXPECT_NE(at, std::string::npos) << "byte " << i << " is not stored verbatim";
    if (at == std::string::npos) return zip;
    EXPECT_EQ(zip.find(around, at + 1), std::string::npos);
    patched[at + (i - from)] = after[i];
  }
  return patched;
}
// The final text a key's failure reads as: the step's key, and its reason's.
std::pair<std::string, std::string> keysOf(const Event& e) {
  if (!e.value) return {"", ""};
  const Message::Arg* reason = e.value->find("reason");
  return {std::string(e.value->key()),
          reason && reason->inner ? std::string(reason->inner->key()) : std::string()};
}

// A tampered archive behind a sealed URL is refused by name, streamed by
// range or downloaded whole, before its bytes land: a file already there
// stays as it was, and nothing else lands either (the tampered entry comes
// first).
TEST_F(InstallJobTest, SealedArchivesThatDoNotMatchTheirSealAreRefused) {
  // Noise deflates into stored blocks: its bytes can be changed in place.
  const std::vector<ZipEntry> rest = {{"Launcher.exe", "MZ launcher"},
                                      {"data/", ""},
                                      {"data/Ações/fala.txt", "olá"},
                                      {"Korvan.ini", "[Client]\n"}};
  const ZipEntry storedEntry{"data/stored.bin", test::noiseBytes(64 * 1024, 3), true};
  const ZipEntry deflatedEntry{"data/world.dat", test::noiseBytes(300 * 1024, 4)};
  const auto archive = [&](const ZipEntry& first) {
    std::vector<ZipEntry> files = {first};
    files.insert(files.end(), rest.begin(), rest.end());
    files.push_back(first.name == storedEntry.name ? deflatedEntry : storedEntry);
    return files;
  };
  // The entry's bytes changed, its size and CRC-32 kept.
  const auto forged = [](const ZipEntry& e) {
    std::string other = e.data;
    other[100] ^= 0x5A;
    return forgeCrc(other, libdeflate_crc32(0, e.data.data(), e.data.size()));
  };
  const auto inDir = [&](const std::string& name) {
    std::wstring path = installDir + kPathSeparator;
    for (const wchar_t c : utf8ToWide(name)) path.push_back(c == L'/' ? kPathSeparator : c);
    return path;
  };
  struct Row {
    std::string what;
    std::string zip;
    std::string urlSeal;  // the archive whose directory the URL's seal is of; empty: bad hex
    std::pair<std::string, std::string> keys;
    std::string entry;     // the first file in the archive
    std::wstring refused;  // the entry named, for zip.seal_entry
  };
  std::vector<Row> rows;
  for (const ZipEntry* e : {&storedEntry, &deflatedEntry}) {
    const std::vector<ZipEntry> files = archive(*e);
    const std::string good = sealZip(zipBytes(files), contentsOf(files));
    const std::string other = forged(*e);
    ASSERT_EQ(libdeflate_crc32(0, other.data(), other.size()),
              libdeflate_crc32(0, e->data.data(), e->data.size()));
    const std::string tampered = patchEntryBytes(good, e->data, other);
    ASSERT_NE(tampered, good);
    rows.push_back({std::string("an entry changed, size and CRC-32 kept, ") +
                        (e->stored ? "stored" : "deflated"),
                    tampered,
                    good,
                    {"fail.extract", "zip.seal_entry"},
                    e->name,
                    utf8ToWide(e->name)});
    if (e->stored) {
      // The forger rewrote the directory too: it no longer matches the URL.
      std::map<std::string, std::string> contents = contentsOf(files);
      contents[e->name] = other;
      rows.push_back({"the directory changed to match it",
                      sealZip(tampered, contents),
                      good,
                      {"fail.download", "zip.seal_directory"},
                      e->name,
                      L""});
    }
  }
  const std::vector<ZipEntry> files = archive(storedEntry);
  const std::string plain = zipBytes(files);
  std::map<std::string, std::string> contents = contentsOf(files);
  contents.erase("Korvan.ini");
  const std::string missing = sealZip(plain, contents);
  rows.push_back({"a missing digest",
                  missing,
                  missing,
                  {"fail.extract", "zip.seal_entry"},
                  storedEntry.name,
                  L"Korvan.ini"});
  // Korvan.ini's field four bytes short, an empty field of another kind
  // after it: the extra field stays well-formed for every zip reader.
  std::string shortField = sealZip(plain, contentsOf(files));
  const size_t record = centralRecordOf(shortField, "Korvan.ini");
  ASSERT_NE(record, std::string::npos);
  const size_t field = record + 46 + std::string("Korvan.ini").size();
  ASSERT_EQ(zipField(shortField, field, 2), 0x564Bu);
  setZipField(shortField, field + 2, 2, 29);
  setZipField(shortField, field + 4 + 29, 4, 0xCAFE);
  rows.push_back({"a digest of the wrong length",
                  shortField,
                  shortField,
                  {"fail.extract", "zip.seal_entry"},
                  storedEntry.name,
                  L"Korvan.ini"});
  rows.push_back({"an unsealed archive behind a sealed URL",
                  plain,
                  plain,
                  {"fail.extract", "zip.seal_entry"},
                  storedEntry.name,
                  utf8ToWide(storedEntry.name)});
  rows.push_back({"a fragment with bad hex",
                  sealZip(plain, contentsOf(files)),
                  "",
                  {"fail.download", "zip.seal_fragment"},
                  storedEntry.name,
                  L""});

  for (const Row& row : rows) {
    std::vector<std::string> names;
    for (const ZipEntry& e : archive(row.entry == storedEntry.name ? storedEntry : deflatedEntry))
      if (e.name.back() != '/') names.push_back(e.name);
    for (const bool ranges : {true, false}) {
      for (const bool repair : {false, true}) {
        const std::string label =
            row.what + (ranges ? ", by range" : ", whole") + (repair ? ", repair" : ", fresh");
        SetUp();
        std::filesystem::remove_all(test::fsPath(installDir));
        if (repair) {
          for (const std::string& name : names) {
            std::filesystem::create_directories(test::fsPath(inDir(name)).parent_path());
            test::writeBytes(inDir(name), "do jogador");
          }
        }
        test::TestServer served;
        Route route{.body = row.zip};
        if (ranges) {
          route.headers = {{"ETag", "\"one\""}};
          route.faults = Route::Faults{};
        }
        served.route("/main.zip", route);
        const std::wstring plainUrl = served.wideUrl("/main.zip");
        const std::wstring url = row.urlSeal.empty()
                                     ? plainUrl + L"#sha256=" + std::wstring(63, L'a') + L"g"
                                     : sealedUrlOf(plainUrl, row.urlSeal);
        const Failure reason =
            row.keys.second == "zip.seal_entry"
                ? Failure(msg::kZipSealEntry).arg("entry", row.refused)
                : Failure(row.keys.second == "zip.seal_directory" ? msg::kZipSealDirectory
                                                                  : msg::kZipSealFragment)
                      .arg("url", url);
        online(url, row.zip.size(), L"", 0);
        std::vector<Event> got;
        const std::string diag = diagLogOf([&] { got = runJob({installDir, false}); });
        ASSERT_FALSE(got.empty()) << label;
        EXPECT_FALSE(got.back().ok) << label;
        EXPECT_EQ(keysOf(got.back()), row.keys) << label << ": " << got.back();
        EXPECT_EQ(got.back(),
                  Event::failed(Failure::wrap(
                      row.keys.first == "fail.extract" ? msg::kFailExtract : msg::kFailDownload,
                      "reason", reason)))
            << label;
        if (row.keys.second != "zip.seal_entry") {
          EXPECT_NE(diag.find("seal: the "), std::string::npos) << label << "\n" << diag;
        }
        if (row.keys.second == "zip.seal_fragment") {
          EXPECT_EQ(served.answers("/main.zip"), 0) << label << ": nothing asked for";
        }
        for (const std::string& name : names) {
          if (repair) {
            EXPECT_EQ(test::readBytes(inDir(name)), "do jogador") << label << ": " << name;
          } else {
            EXPECT_FALSE(test::exists(inDir(name))) << label << ": " << name;
          }
        }
        EXPECT_FALSE(downloadLeft()) << label;
      }
    }
  }
}

// A sealed release installs byte for byte in both flows, main and sound
// archives alike; a sealed repair judges each file by its SHA-256, so a file
// of the right size and CRC-32 but other bytes is fetched again.
TEST_F(InstallJobTest, SealedArchivesInstallAndRepairByTheirDigests) {
  const auto main = streamedGame();
  const std::vector<ZipEntry> sound = {{"sound/", ""}, {"sound/a.ogg", test::noiseBytes(200000)}};
  const std::string mainZip = sealZip(zipBytes(main), contentsOf(main));
  const std::string soundZip = sealZip(zipBytes(sound), contentsOf(sound));
  for (const bool ranges : {true, false}) {
    const char* label = ranges ? "by range" : "whole";
    SetUp();
    std::filesystem::remove_all(test::fsPath(installDir));
    test::TestServer served;
    for (const auto& [path, body] :
         {std::pair{"/main.zip", &mainZip}, std::pair{"/sound.zip", &soundZip}}) {
      Route route{.body = *body};
      if (ranges) {
        route.headers = {{"ETag", "\"one\""}};
        route.faults = Route::Faults{};
      }
      served.route(path, route);
    }
    const std::wstring mainUrl = sealedUrlOf(served.wideUrl("/main.zip"), mainZip);
    const std::wstring soundUrl = sealedUrlOf(served.wideUrl("/sound.zip"), soundZip);
    online(mainUrl, mainZip.size(), soundUrl, soundZip.size());
    std::vector<Event> got = runJob({installDir, true});
    ASSERT_FALSE(got.empty()) << label;
    EXPECT_TRUE(got.back().ok) << label << ": " << got.back();
    expectFiles(installDir, main, label);
    expectFiles(installDir, sound, label);
    for (const test::SeenRequest& r : served.seen())
      EXPECT_EQ(r.target.find("sha256"), std::string::npos) << label << ": " << r.target;
    if (!ranges) continue;

    // Forged in place: the same size and CRC-32 (a stored and a deflated entry).
    std::wstring big = installDir + kPathSeparator + L"data" + kPathSeparator;
    for (const size_t k : {size_t{5}, size_t{6}}) {  // data/stored.bin, data/big.pak
      std::string other = main[k].data;
      other[7] ^= 1;
      other = forgeCrc(other, libdeflate_crc32(0, main[k].data.data(), main[k].data.size()));
      test::writeBytes(big + utf8ToWide(main[k].name.substr(5)), other);
    }
    online(mainUrl, mainZip.size(), soundUrl, soundZip.size());
    got = runJob({installDir, true});
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got.back().ok) << got.back();
    EXPECT_TRUE(std::any_of(got.begin(), got.end(), [](const Event& e) {
      return e.text.rfind(L"  4 arquivos já instalados; baixando ", 0) == 0;
    })) << "the forged files are not kept";
    expectFiles(installDir, main, "sealed repair");
  }
}

// An offline package whose embedded archive is sealed checks each entry the
// same way (no URL: the package's own signature covers its directory).
TEST_F(InstallJobTest, AnOfflinePackageChecksItsSealedEntries) {
  const std::vector<ZipEntry> files = {{"data/stored.bin", test::noiseBytes(64 * 1024, 5), true},
                                       {"Launcher.exe", "MZ launcher"}};
  const std::string good = sealZip(zipBytes(files), contentsOf(files));
  std::string other = files[0].data;
  other[10] ^= 1;
  other = forgeCrc(other, libdeflate_crc32(0, files[0].data.data(), files[0].data.size()));
  const std::string tampered = patchEntryBytes(good, files[0].data, other);
  for (const bool intact : {true, false}) {
    const std::string& zip = intact ? good : tampered;
    const char* label = intact ? "sealed" : "tampered";
    SetUp();
    std::filesystem::remove_all(test::fsPath(installDir));
    test::writeBytes(dir.file("stub.exe"), "MZ stub");
    test::writeBytes(dir.file("game.zip"), zip);
    Failure err;
    ASSERT_TRUE(buildOfflineInstaller(dir.file("stub.exe"), dir.file("game.zip"),
                                      dir.file("pkg.exe"), L"", L"", &err))
        << wideToUtf8(err.text());
    loadAppStateFrom(dir.file("pkg.exe"));
    const std::vector<Event> got = runJob({installDir, false});
    ASSERT_FALSE(got.empty()) << label;
    if (intact) {
      EXPECT_TRUE(got.back().ok) << got.back();
      expectFiles(installDir, files, label);
      continue;
    }
    EXPECT_EQ(got.back(), Event::failed(Failure::wrap(
                              msg::kFailExtract, "reason",
                              Failure(msg::kZipSealEntry).arg("entry", L"data/stored.bin"))));
    EXPECT_FALSE(installed("data/stored.bin"));
    EXPECT_FALSE(installed("Launcher.exe"));
  }
}

}  // namespace
}  // namespace korvan
