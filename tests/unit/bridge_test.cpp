// The page's commands in, the program's answers out, exactly as they travel.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "app_state.h"
#include "bridge.h"
#include "core/webview/webview_host.h"
#include "install_job.h"
#include "korvan_version.h"
#include "tests/support/bridge_host.h"
#include "tests/support/known_folders.h"
#include "tests/support/platform.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/ui_pump.h"
#include "tests/support/zip_fixture.h"

namespace korvan {
namespace {

using Texts = std::vector<std::string>;

// The build's version in place of "@VERSION@": the page shows what the build
// defines, never a number typed beside it.
std::string withVersion(std::string text) {
  const std::string mark = "@VERSION@";
  for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
    text.replace(at, mark.size(), KORVAN_VERSION);
  return text;
}

class BridgeTest : public ::testing::Test {
 protected:
  void SetUp() override { appState() = AppState(); }
  void TearDown() override { appState() = AppState(); }
};

void onlineFooter(const std::wstring& mainUrl, uint64_t mainSize, const std::wstring& soundUrl,
                  uint64_t soundSize) {
  appState().mode = InstallMode::Online;
  appState().footer.kind = 1;
  setFooterText(appState().footer.mainUrl, mainUrl);
  appState().footer.mainSizeBytes = mainSize;
  setFooterText(appState().footer.soundUrl, soundUrl);
  appState().footer.soundSizeBytes = soundSize;
}

// The job's reports up to its Done; ends short of it when 30 s pass without one.
std::vector<test::Event> reportsUntilDone(test::UiPump& pump) {
  std::vector<test::Event> events;
  while (events.empty() || events.back().kind != test::Event::Done) {
    auto e = pump.next(std::chrono::seconds(30));
    if (!e) break;
    events.push_back(*e);
  }
  return events;
}

// An install command for `dir`, sounds left to their default.
std::string installCommand(int id, const std::wstring& dir) {
  return R"({"type":"command","id":)" + std::to_string(id) + R"(,"cmd":"install","params":{"dir":)" +
         nlohmann::json(wideToUtf8(dir)).dump() + "}}";
}

TEST_F(BridgeTest, CommandTable) {
  test::BridgeHost host;
  struct Case {
    const char* in;
    Texts out;
  };
  // A folder no system call can take whole: a NUL, or past 32,767 characters.
  const std::string tooLong = R"({"type":"command","id":12,"cmd":"install","params":{"dir":"/)" +
                              std::string(32767, 'a') + R"("}})";
  const Case cases[] = {
      {R"({"type":"command","id":12,"cmd":"install","params":{"dir":"Jogos\u0000Korvan"}})",
       {R"({"error":"invalid_folder","id":12,"type":"response"})"}},
      {tooLong.c_str(), {R"({"error":"invalid_folder","id":12,"type":"response"})"}},
      {R"({"type":"command","id":7,"cmd":"nope","params":{}})",
       {R"({"error":"unknown_command","id":7,"type":"response"})"}},
      {R"({"type":"command","id":8})", {R"({"error":"unknown_command","id":8,"type":"response"})"}},
      {R"({"type":"command","cmd":"minimize"})", {R"({"id":0,"result":{},"type":"response"})"}},
      {R"({"type":"command","id":3,"cmd":"install"})",
       {R"({"error":"empty_folder","id":3,"type":"response"})"}},
      {R"({"type":"command","id":3,"cmd":"install","params":{"dir":"","wantsSound":false}})",
       {R"({"error":"empty_folder","id":3,"type":"response"})"}},
      {R"({"type":"command","id":4,"cmd":"getFreeSpace"})", {R"({"id":4,"result":{"gb":null},"type":"response"})"}},
      {R"({"type":"command","id":5,"cmd":"dragWindowBy"})", {R"({"id":5,"result":{},"type":"response"})"}},
      {R"({"type":"command","id":6,"cmd":"dragWindowBy","params":{"dx":2.9,"dy":-2.9}})",
       {R"({"id":6,"result":{},"type":"response"})"}},
      {R"({"type":"command","id":9,"cmd":"close","params":{}})", {R"({"id":9,"result":{},"type":"response"})"}},
      // Nothing to pause or continue without a download under way.
      {R"({"type":"command","id":13,"cmd":"pause"})", {R"({"error":"not_running","id":13,"type":"response"})"}},
      {R"({"type":"command","id":14,"cmd":"resume","params":{}})",
       {R"({"error":"not_running","id":14,"type":"response"})"}},
      {R"({"type":"command","id":2.7,"cmd":"minimize"})", {R"({"id":2,"result":{},"type":"response"})"}},
      // The id is a 32-bit signed number: its bounds are answered.
      {R"({"type":"command","id":2147483647,"cmd":"minimize"})",
       {R"({"id":2147483647,"result":{},"type":"response"})"}},
      {R"({"type":"command","id":-2147483648,"cmd":"minimize"})",
       {R"({"id":-2147483648,"result":{},"type":"response"})"}},
      {R"({"type":"command","id":10,"cmd":"GETINFO"})", {R"({"error":"unknown_command","id":10,"type":"response"})"}},
      {R"({"type":"command","id":11,"cmd":"getInfo","params":5})",  // not read: no harm
       {withVersion(
           R"({"id":11,"result":{"dir":"C:\\Korvan","hasSound":false,"mainSizeBytes":0,"mode":"online","soundSizeBytes":null,"version":"@VERSION@"},"type":"response"})")}},
      // Not commands, or not JSON: no answer.
      {R"({"type":"response","id":1})", {}},
      {R"([1,2,3])", {}},
      {R"("command")", {}},
      {R"({"id":1,"cmd":"close"})", {}},
      {R"({"type":"command","id":1,"cmd":"close"} /* comment */)", {}},
      {R"({"type":"command",)", {}},
      {"", {}},
      // Known members of unexpected types: dropped, never fatal.
      {R"({"type":"command","id":"1","cmd":"close"})", {}},
      {R"({"type":"command","id":1e300,"cmd":"close"})", {}},
      {R"({"type":"command","id":4294967296,"cmd":"close"})", {}},
      {R"({"type":"command","id":2147483648,"cmd":"close"})", {}},
      {R"({"type":"command","id":-2147483649,"cmd":"close"})", {}},
      {R"({"type":"command","id":1,"cmd":7})", {}},
      {R"({"type":"command","id":1,"cmd":"install","params":[]})", {}},
      {R"({"type":"command","id":1,"cmd":"install","params":{"dir":5}})", {}},
      {R"({"type":"command","id":1,"cmd":"install","params":{"dir":"C:\\K","wantsSound":"yes"}})", {}},
      {R"({"type":"command","id":1,"cmd":"getFreeSpace","params":{"dir":null}})", {}},
      {R"({"type":"command","id":1,"cmd":"dragWindowBy","params":{"dx":"3"}})", {}},
      {R"({"type":"command","id":1,"cmd":"dragWindowBy","params":{"dx":1e12}})", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(host.exchange(c.in), c.out) << c.in;
  EXPECT_TRUE(appState().installDir.empty()) << "no rejected install records a folder";
}

// Nesting past a small limit is malformed (no answer), checked before any
// value is built: 10,000 levels would otherwise overflow the stack. Brackets
// inside strings are text, not nesting.
TEST_F(BridgeTest, DeepNestingIsDroppedUnanswered) {
  test::BridgeHost host;
  const std::string head = R"({"type":"command","id":4,"cmd":"minimize","params":)";
  const auto nested = [&](int depth) {
    return head + std::string(depth, '[') + std::string(depth, ']') + "}";
  };
  const Texts answer{R"({"id":4,"result":{},"type":"response"})"};
  struct Case {
    const char* what;
    std::string in;
    Texts out;
  };
  const Case cases[] = {
      {"10,000 levels", nested(10000), {}},
      {"65 levels", nested(65), {}},
      {"60 levels", nested(60), answer},
      {"brackets in a string", head + R"({"x":")" + std::string(100, '[') + R"(\"]"}})", answer},
      {"an escaped quote opens the string", head + R"({"x":"\")" + std::string(100, '[') + R"("}})", answer},
  };
  for (const auto& c : cases) EXPECT_EQ(host.exchange(c.in), c.out) << c.what;
}

// A typed relative folder is made absolute where the request enters, and the
// job and the final text use that folder.
TEST_F(BridgeTest, RelativeInstallFoldersBecomeAbsolute) {
  test::TempDir dir;
  const auto previous = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  const std::wstring here = test::widePath(std::filesystem::current_path());
  const std::wstring sep(1, kPathSeparator);
  const std::pair<std::wstring, std::wstring> rows[] = {
      {L"jogos" + sep + L"Korvan", here + sep + L"jogos" + sep + L"Korvan"},
      {L"." + sep + L"a" + sep + L".." + sep + L"Korvan", here + sep + L"Korvan"},
      {here + sep + L"Korvan", here + sep + L"Korvan"},
  };
  for (const auto& [typed, absolute] : rows) EXPECT_EQ(installFolder(typed), absolute) << wideToUtf8(typed);

  test::BridgeHost host;
  test::UiPump pump;
  EXPECT_EQ(host.exchange(R"({"type":"command","id":5,"cmd":"install","params":{"dir":"jogos/Korvan"}})"),
            Texts{R"({"id":5,"result":{},"type":"response"})"});
  const std::wstring absolute = installFolder(L"jogos" + sep + L"Korvan");
  EXPECT_EQ(appState().installDir, absolute);
  const auto events = reportsUntilDone(pump);
  std::filesystem::current_path(previous);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, test::Event::Done) << "no Done within 30 s; last: " << events.back();
  EXPECT_TRUE(std::filesystem::is_directory(test::fsPath(absolute)));
}

TEST_F(BridgeTest, InfoObject) {
  test::BridgeHost host;
  const std::string get = R"({"type":"command","id":1,"cmd":"getInfo","params":{}})";
  struct Case {
    const char* name;
    InstallMode mode;
    const wchar_t* soundUrl;
    const wchar_t* defaultDir;
    const char* result;
  };
  const Case cases[] = {
      {"online with sounds", InstallMode::Online, L"https://h/s.zip", L"D:\\Jogos\\Korvan",
       R"({"dir":"D:\\Jogos\\Korvan","hasSound":true,"mainSizeBytes":632291328,"mode":"online","soundSizeBytes":375390208,"version":"@VERSION@"})"},
      {"online without sound URL", InstallMode::Online, L"", L"",
       R"({"dir":"C:\\Korvan","hasSound":false,"mainSizeBytes":632291328,"mode":"online","soundSizeBytes":null,"version":"@VERSION@"})"},
      {"offline", InstallMode::Offline, L"https://h/s.zip", L"E:\\Jogos Ação",
       R"({"dir":"E:\\Jogos Ação","hasSound":false,"mainSizeBytes":150562,"mode":"offline","soundSizeBytes":null,"version":"@VERSION@"})"},
      {"unconfigured", InstallMode::Unconfigured, L"https://h/s.zip", L"",
       R"({"dir":"C:\\Korvan","hasSound":false,"mainSizeBytes":632291328,"mode":"online","soundSizeBytes":null,"version":"@VERSION@"})"},
  };
  for (const auto& c : cases) {
    onlineFooter(L"https://h/m.zip", 632291328, c.soundUrl, 375390208);
    appState().mode = c.mode;
    appState().footer.zipSize = 150562;
    setFooterText(appState().footer.defaultDir, c.defaultDir);
    EXPECT_EQ(host.exchange(get),
              Texts{withVersion(std::string(R"({"id":1,"result":)") + c.result + R"(,"type":"response"})")})
        << c.name;
  }
}

TEST_F(BridgeTest, FreeSpaceWalksUpToAnAnsweringVolume) {
  struct Case {
    const wchar_t* path;
    std::vector<std::wstring> asked;
    double gb;
  };
  // Only C:\ and D:\Jogos answer; 50 GiB and 0.5 GiB.
  auto volume = [](std::vector<std::wstring>* asked) {
    return [asked](const std::wstring& p, uint64_t* bytes) {
      asked->push_back(p);
      if (p == L"C:\\") *bytes = 53687091200ull;
      else if (p == L"D:\\Jogos") *bytes = 536870912ull;
      else return false;
      return true;
    };
  };
  const Case cases[] = {
      {L"C:\\Jogos\\Korvan", {L"C:\\Jogos\\Korvan", L"C:\\Jogos", L"C:\\"}, 50.0},
      {L"C:", {L"C:\\"}, 50.0},
      {L"D:/Jogos/Korvan/novo", {L"D:/Jogos/Korvan/novo", L"D:/Jogos/Korvan", L"D:/Jogos", L"D:\\"}, -1},
      {L"D:\\Jogos\\Korvan", {L"D:\\Jogos\\Korvan", L"D:\\Jogos"}, 0.5},
      {L"", {}, -1},
      {L"X:\\a\\b\\c\\d\\e\\f\\g\\h\\i",
       {L"X:\\a\\b\\c\\d\\e\\f\\g\\h\\i", L"X:\\a\\b\\c\\d\\e\\f\\g\\h", L"X:\\a\\b\\c\\d\\e\\f\\g",
        L"X:\\a\\b\\c\\d\\e\\f", L"X:\\a\\b\\c\\d\\e", L"X:\\a\\b\\c\\d", L"X:\\a\\b\\c", L"X:\\a\\b"},
       -1},
      {L"relative", {L"relative"}, -1},
  };
  for (const auto& c : cases) {
    std::vector<std::wstring> asked;
    EXPECT_EQ(freeSpaceGb(c.path, volume(&asked)), c.gb) << wideToUtf8(c.path);
    EXPECT_EQ(asked, c.asked) << wideToUtf8(c.path);
  }
}

TEST_F(BridgeTest, NumbersKeepTheirShortestForm) {
  test::BridgeHost host;
  postResponse(4, {{"gb", 53687091200.0 / 1073741824.0}});
  postResponse(4, {{"gb", 536870912.0 / 1073741824.0}});
  postResponse(4, {{"gb", 0.1 + 0.2}});
  EXPECT_EQ(host.posted(), (Texts{R"({"id":4,"result":{"gb":50.0},"type":"response"})",
                                  R"({"id":4,"result":{"gb":0.5},"type":"response"})",
                                  R"({"id":4,"result":{"gb":0.30000000000000004},"type":"response"})"}));
  emitEvent("status", {{"text", "Extração concluída."}});
  EXPECT_EQ(host.posted(), Texts{R"({"name":"status","payload":{"text":"Extração concluída."},"type":"event"})"});
}

// Without a page host (before it starts, after it is gone) messages are
// dropped: none is kept for a host that comes later.
TEST_F(BridgeTest, NothingIsSentWithoutAHost) {
  test::BridgeHost host;
  auto detached = std::move(appState().webHost);
  postResponse(1, nlohmann::json::object());
  postErrorResponse(1, "empty_folder");
  emitEvent("progress", {{"percent", 1}});
  handleBridgeCommand(LR"({"type":"command","id":1,"cmd":"getInfo"})");
  appState().webHost = std::move(detached);
  EXPECT_EQ(host.posted(), Texts{});
  emitEvent("progress", {{"percent", 2}});
  EXPECT_EQ(host.posted(), Texts{R"({"name":"progress","payload":{"percent":2},"type":"event"})"});
}

// While a job runs, launch is refused as "busy" and a second install into
// its folder ends at once with its refusal; once the job's result is out,
// neither is busy any more.
TEST_F(BridgeTest, BusyWhileAJobRuns) {
  test::TempDir dir;
  test::KnownFoldersInto folders{dir};
  auto server = std::make_unique<test::TestServer>();
  server->route("/m.zip", {.stallBeforeHeaders = true});
  onlineFooter(server->wideUrl("/m.zip"), 0, L"", 0);
  test::BridgeHost host;
  test::UiPump pump;
  const std::wstring target = dir.file("Korvan");
  const std::string install = installCommand(5, target);
  EXPECT_EQ(host.exchange(install), Texts{R"({"id":5,"result":{},"type":"response"})"});
  EXPECT_EQ(host.exchange(R"({"type":"command","id":6,"cmd":"launch"})"),
            Texts{R"({"error":"busy","id":6,"type":"response"})"});
  EXPECT_EQ(host.exchange(install), Texts{R"({"id":5,"result":{},"type":"response"})"});
  auto events = reportsUntilDone(pump);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back(),
            test::Event::done(false, Failure(msg::kFailBusy).arg("dir", target).text()));
  EXPECT_TRUE(installJobActive());
  server.reset();  // the first job's download fails now
  events = reportsUntilDone(pump);
  ASSERT_FALSE(events.empty());
  ASSERT_EQ(events.back().kind, test::Event::Done) << "no Done within 30 s; last: " << events.back();
  EXPECT_FALSE(events.back().ok);
  EXPECT_FALSE(installJobActive());
}

// pause and resume act on the download that runs and answer the state they
// leave; the job reports each change (the page hears it as "paused"). The
// download lets go within a second and asks again on Continue, whether its
// bytes trickle or its answer has not come yet.
TEST_F(BridgeTest, PauseAndResumeWhileADownloadRuns) {
  struct Case {
    const char* name;
    test::Route route;
  };
  const Case cases[] = {
      // A block in at full speed, then a byte at a time.
      {"a body that trickles",
       {.body = std::string(100000, 'z'), .trickleMs = 20, .trickleAfter = 70000}},
      // WinHTTP gives no way out of its wait for the headers but the
      // server's answer or its time-out: natively only.
      {"an answer that does not come", {.stallBeforeHeaders = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (test::underWine() && c.route.stallBeforeHeaders) continue;
    appState() = AppState();
    test::TempDir dir;
    test::KnownFoldersInto folders{dir};
    auto server = std::make_unique<test::TestServer>();
    server->route("/m.zip", c.route);
    onlineFooter(server->wideUrl("/m.zip"), 0, L"", 0);
    test::BridgeHost host;
    test::UiPump pump;
    const auto command = [](int id, const char* name) {
      return R"({"type":"command","id":)" + std::to_string(id) + R"(,"cmd":")" + name + R"("})";
    };
    const auto answer = [](int id, bool paused) {
      return Texts{R"({"id":)" + std::to_string(id) + R"(,"result":{"paused":)" +
                   (paused ? "true" : "false") + R"(},"type":"response"})"};
    };
    const auto asked = [&] {
      size_t n = 0;
      for (const auto& s : server->seen()) n += s.path == "/m.zip";
      return n;
    };
    const auto waitFor = [&](const std::function<bool()>& done) {
      for (int i = 0; i < 200 && !done(); ++i) pump.next(std::chrono::milliseconds(50));
      return done();
    };
    ASSERT_EQ(host.exchange(installCommand(1, dir.file("Korvan"))),
              Texts{R"({"id":1,"result":{},"type":"response"})"});
    // Under way: the body flows, or the request waits for its answer.
    ASSERT_TRUE(waitFor([&] {
      return !pump.pauseStates().empty() && asked() >= 1 &&
             (c.route.stallBeforeHeaders || (pump.figures() && pump.figures()->bytesDone > 0));
    }));
    const size_t before = asked();
    const size_t states = pump.pauseStates().size();
    const auto statesSince = [&] {
      return std::vector<unsigned>(pump.pauseStates().begin() + static_cast<ptrdiff_t>(states - 1),
                                   pump.pauseStates().end());
    };

    EXPECT_EQ(host.exchange(command(2, "pause")), answer(2, true));
    EXPECT_EQ(host.exchange(command(3, "pause")), answer(3, true));  // no change
    // Let go within about a second; nothing is asked while paused.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(asked(), before);
    EXPECT_EQ(host.exchange(command(4, "resume")), answer(4, false));
    EXPECT_EQ(host.exchange(command(5, "resume")), answer(5, false));
    EXPECT_TRUE(waitFor([&] { return asked() == before + 1; })) << "Continue asks again";
    waitFor([&] { return pump.pauseStates().size() >= states + 2; });
    EXPECT_EQ(statesSince(), (std::vector<unsigned>{1, 2, 1}));

    server.reset();  // the download fails now
    const auto events = reportsUntilDone(pump);
    ASSERT_FALSE(events.empty());
    EXPECT_FALSE(events.back().ok);
    waitFor([&] { return pump.pauseStates().size() >= states + 3; });
    EXPECT_EQ(statesSince(), (std::vector<unsigned>{1, 2, 1, 0}));
    EXPECT_EQ(host.exchange(command(6, "pause")),
              Texts{R"({"error":"not_running","id":6,"type":"response"})"});
  }
}

// install answers {} at once, before any report of the job it started, and
// a missing wantsSound means sounds are wanted.
TEST_F(BridgeTest, InstallAnswersBeforeTheJobReports) {
  test::TempDir dir;
  test::KnownFoldersInto folders{dir};  // should the job ever get as far as shortcuts
  test::TestServer server;
  ASSERT_TRUE(test::writeZip(dir.file("m.zip"), {{"Launcher.exe", "MZ"}}));
  server.route("/m.zip", {.body = test::readBytes(dir.file("m.zip"))});
  onlineFooter(server.wideUrl("/m.zip"), 0, server.wideUrl("/no-sound.zip"), 0);
  test::BridgeHost host;
  test::UiPump pump;
  const std::wstring target = dir.file("Korvan");
  const std::string cmd = installCommand(5, target);
  EXPECT_EQ(host.exchange(cmd), Texts{R"({"id":5,"result":{},"type":"response"})"});
  EXPECT_EQ(appState().installDir, target);
  const auto events = reportsUntilDone(pump);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front(), test::Event::status(L"Baixando cliente principal..."));
  EXPECT_EQ(events.back(),
            test::Event::done(false, L"Falha ao baixar: HTTP 404 em " + server.wideUrl("/no-sound.zip")));
}

}  // namespace
}  // namespace korvan
