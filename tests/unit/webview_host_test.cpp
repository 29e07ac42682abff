// The page host against a scripted runtime: the order of every call, each
// failing step with its text, the navigation filter, which messages reach the
// program, and the page file on disk.
#include <gtest/gtest.h>
#include <libdeflate.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "core/os/diag_log.h"
#include "core/os/file.h"
#include "core/os/text.h"
#include "core/webview/packed_page.h"
#include "core/webview/webview_host.h"
#include "tests/support/fake_web_runtime.h"
#include "tests/support/temp_dir.h"

namespace korvan {
namespace {

using test::FakeWeb;
using test::readBytes;
using test::TempDir;
using test::writeBytes;

const std::wstring kPage = WebViewHost::kPageAddress;
const NativeWindow kParent = reinterpret_cast<NativeWindow>(0x1234);

std::wstring under(const std::wstring& base, std::initializer_list<const wchar_t*> parts) {
  std::wstring path = base;
  for (const wchar_t* p : parts) path += kPathSeparator + std::wstring(p);
  return path;
}

// One host over a fake runtime whose local application data is a temp folder,
// with everything it reports collected.
struct HostRig {
  TempDir dir;
  std::shared_ptr<FakeWeb> web = std::make_shared<FakeWeb>();
  std::unique_ptr<WebViewHost> host;
  int ready = 0;
  std::vector<std::wstring> messages;
  std::vector<std::wstring> failures;

  HostRig() { web->localAppData = dir.wide(); }

  std::wstring dataFolder() const { return under(dir.wide(), {L"Korvan", L"Installer", L"WebView2"}); }
  std::wstring pageFolder() const { return under(dir.wide(), {L"Korvan", L"Installer", L"ui"}); }
  std::wstring pageFile() const { return under(pageFolder(), {L"index.html"}); }

  void start(const std::string& page = "<html>korvan</html>") {
    host = std::make_unique<WebViewHost>(kParent, test::fakeWebRuntime(web),
                                         test::fakeWebHostPlatform(web));
    host->start(
        page, [this] { ++ready; }, [this](const std::wstring& m) { messages.push_back(m); },
        [this](const std::wstring& f) { failures.push_back(f); });
  }
  // Start and let the runtime bring the view up as far as the navigation.
  void bringUp(const std::string& page = "<html>korvan</html>") {
    start(page);
    ASSERT_TRUE(web->completeEnvironment(true));
    ASSERT_TRUE(web->completeController(true));
  }
};

TEST(WebViewHost, BringsTheViewUpInOrder) {
  HostRig rig;
  const std::string page = "<!doctype html><p>Instalação</p>";
  std::optional<std::string> pageAtMapping;
  rig.web->onCall = [&](const std::wstring& line) {
    if (line.rfind(L"map ", 0) == 0) pageAtMapping = readBytes(rig.pageFile());
  };
  rig.start(page);
  EXPECT_EQ(rig.web->journal, (std::vector<std::wstring>{
                                  L"createEnvironment data=" + rig.dataFolder() + L" args=--disable-gpu",
                                  L"timer 15000"}));
  EXPECT_TRUE(std::filesystem::is_directory(test::fsPath(rig.dataFolder())));

  ASSERT_TRUE(rig.web->completeEnvironment(true));
  EXPECT_EQ(rig.web->since(2), std::vector<std::wstring>{L"createController parent=4660"});

  ASSERT_TRUE(rig.web->completeController(true));
  EXPECT_EQ(rig.web->since(3), (std::vector<std::wstring>{
                                   L"visible",
                                   L"background 255,12,9,8",
                                   L"bounds 0,0,520,465",
                                   L"setting DevTools=off",
                                   L"setting DefaultContextMenus=off",
                                   L"setting ZoomControl=off",
                                   L"setting PinchZoom=off",
                                   L"external drop off",
                                   L"add WebMessageReceived",
                                   L"add NavigationStarting",
                                   L"add NavigationCompleted",
                                   L"add ProcessFailed",
                                   L"map installer.korvan.local -> " + rig.pageFolder() + L" deny",
                                   L"navigate https://installer.korvan.local/index.html",
                               }));
  // The page is on disk, whole, before the host is mapped to its folder.
  EXPECT_EQ(pageAtMapping, page);
  EXPECT_EQ(rig.ready, 0);

  rig.web->completeNavigation(true);
  EXPECT_EQ(rig.ready, 1);
  EXPECT_TRUE(rig.failures.empty());
}

TEST(WebViewHost, ResizeAndPostJsonWaitForTheView) {
  HostRig rig;
  rig.start();
  rig.web->completeEnvironment(true);
  const size_t before = rig.web->journal.size();
  rig.host->resize();
  rig.host->postJson(L"{\"type\":\"event\"}");
  EXPECT_EQ(rig.web->since(before), std::vector<std::wstring>{});

  rig.web->completeController(true);
  const size_t after = rig.web->journal.size();
  rig.web->clientRect = {0, 0, 800, 600};
  rig.host->resize();
  rig.host->postJson(L"{\"type\":\"event\",\"name\":\"status\"}");
  EXPECT_EQ(rig.web->since(after), (std::vector<std::wstring>{
                                       L"bounds 0,0,800,600",
                                       L"post {\"type\":\"event\",\"name\":\"status\"}",
                                   }));
}

// Every step that can fail: the one report, nothing done after it but hiding
// a view that exists.
TEST(WebViewHost, FailingSteps) {
  struct Case {
    const char* name;
    std::function<void(HostRig&)> arrange;
    bool environmentOk, controllerOk;
    std::optional<bool> navigation;  // how the navigation completes, if it is reached
    const wchar_t* failure;
    std::wstring lastCall;  // prefix of the journal's last line before the view is hidden
    const char* reason;     // as the diagnostics log gives it
  };
  const Case cases[] = {
      {"environment call refused", [](HostRig& r) { r.web->environmentCallOk = false; }, true, true,
       {}, WebViewHost::kStartFailed, L"createEnvironment", "environment creation refused"},
      {"environment completes with failure", nullptr, false, true, {}, WebViewHost::kStartFailed,
       L"createEnvironment", "environment failed"},
      {"controller call refused", [](HostRig& r) { r.web->controllerCallOk = false; }, true, true,
       {}, WebViewHost::kStartFailed, L"createController", "controller creation refused"},
      {"controller completes with failure", nullptr, true, false, {}, WebViewHost::kStartFailed,
       L"createController", "controller failed"},
      {"page file cannot be created",
       [](HostRig& r) { std::filesystem::create_directories(test::fsPath(r.pageFile())); }, true,
       true, {}, WebViewHost::kPrepareFailed, L"add ProcessFailed",
       "page file not written"},
      {"mapping refused or missing", [](HostRig& r) { r.web->mappingOk = false; }, true, true, {},
       WebViewHost::kPrepareFailed, L"map ", "page folder not mapped"},
      {"navigation refused", [](HostRig& r) { r.web->navigateOk = false; }, true, true, {},
       WebViewHost::kLoadFailed, L"navigate ", "navigation refused"},
      {"navigation completes without success", nullptr, true, true, false, WebViewHost::kLoadFailed,
       L"navigate ", "page load failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRig rig;
    TempDir logDir;
    startDiagLog(logDir.wide() + kPathSeparator);
    if (c.arrange) c.arrange(rig);
    rig.start();
    rig.web->completeEnvironment(c.environmentOk);
    rig.web->completeController(c.controllerOk);
    if (c.navigation) rig.web->completeNavigation(*c.navigation);
    stopDiagLog();
    EXPECT_EQ(rig.failures, std::vector<std::wstring>{c.failure});
    const std::string log = test::readBytes(logDir.file("Korvan_Install.log"));
    EXPECT_NE(log.find(std::string("webview: falling back to the classic window: ") + c.reason + "\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(rig.ready, 0);
    std::vector<std::wstring> journal = rig.web->journal;
    std::erase(journal, L"timer 15000");
    const bool viewExisted = c.controllerOk && c.environmentOk && c.lastCall.rfind(L"create", 0) != 0;
    ASSERT_GE(journal.size(), viewExisted ? 2u : 1u);
    if (viewExisted) {
      EXPECT_EQ(journal.back(), L"hidden");
      journal.pop_back();
    }
    EXPECT_EQ(journal.back().rfind(c.lastCall, 0), 0u) << wideToUtf8(journal.back());
  }
}

// Without the known folder nothing is created anywhere: no environment (the
// runtime would put its data beside the executable), not a stray index.html
// in the current folder. The classic window serves.
TEST(WebViewHost, UnavailableKnownFolderWritesNothing) {
  HostRig rig;
  rig.web->localAppData.clear();
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(rig.dir.path());
  rig.start();
  std::filesystem::current_path(cwd);
  EXPECT_EQ(rig.web->journal, std::vector<std::wstring>{});
  EXPECT_TRUE(std::filesystem::is_empty(rig.dir.path()));
  EXPECT_EQ(rig.host->pageFolderPath(), L"");
  EXPECT_EQ(rig.host->webViewDataFolderPath(), L"");
  EXPECT_EQ(rig.failures, std::vector<std::wstring>{WebViewHost::kPrepareFailed});
}

TEST(WebViewHost, PageThatCannotBeWrittenWholeIsRemoved) {
  HostRig rig;
  std::filesystem::create_directories(test::fsPath(rig.pageFolder()));
  const std::wstring full = test::fullDiskLink(rig.dir);
  if (full.empty()) GTEST_SKIP() << "no /dev/full here";
  std::filesystem::rename(test::fsPath(full), test::fsPath(rig.pageFile()));
  rig.bringUp(std::string(4096, 'x'));
  EXPECT_EQ(rig.failures, std::vector<std::wstring>{WebViewHost::kPrepareFailed});
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(test::fsPath(rig.pageFile()))));
  EXPECT_EQ(rig.web->since(rig.web->journal.size() - 2),
            (std::vector<std::wstring>{L"add ProcessFailed", L"hidden"}));
}

TEST(WebViewHost, MissingOptionalInterfacesAreSkippedSilently) {
  HostRig rig;
  rig.web->backgroundColorAvailable = false;
  rig.web->externalDropAvailable = false;
  rig.web->unavailableSettings = {WebSetting::DevTools, WebSetting::DefaultContextMenus,
                                  WebSetting::ZoomControl, WebSetting::PinchZoom};
  rig.bringUp();
  EXPECT_EQ(rig.web->journal.back(), L"navigate https://installer.korvan.local/index.html");
  rig.web->completeNavigation(true);
  EXPECT_EQ(rig.ready, 1);
  EXPECT_TRUE(rig.failures.empty());
}

TEST(WebViewHost, EmptyPageGivesAnEmptyFileAndLoads) {
  HostRig rig;
  rig.bringUp("");
  ASSERT_TRUE(test::exists(rig.pageFile()));
  EXPECT_EQ(readBytes(rig.pageFile()), "");
  rig.web->completeNavigation(true);
  EXPECT_EQ(rig.ready, 1);
  EXPECT_TRUE(rig.failures.empty());
}

// A second start replaces the page whole (no tail of a longer old one) and
// reuses the same folders; the same page is not written again (another
// instance's view may be reading it).
TEST(WebViewHost, SecondStartRewritesOnlyAChangedPage) {
  namespace fs = std::filesystem;
  // Whole seconds: Windows keeps file times in 100 ns steps.
  const auto old = std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(24));
  struct Case {
    const char* name;
    std::string first, second;
    bool rewritten;
  } cases[] = {
      {"longer old page", std::string(10000, 'a'), "<p>new</p>", true},
      {"same length, other bytes", "<p>one</p>", "<p>two</p>", true},
      {"the same page", std::string(300000, 'p'), std::string(300000, 'p'), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRig rig;
    rig.bringUp(c.first);
    fs::last_write_time(test::fsPath(rig.pageFile()), old);
    rig.host.reset();
    rig.web->journal.clear();
    rig.bringUp(c.second);
    EXPECT_EQ(readBytes(rig.pageFile()), c.second);
    EXPECT_EQ(fs::last_write_time(test::fsPath(rig.pageFile())) != old, c.rewritten);
    EXPECT_EQ(rig.web->journal.front(), L"createEnvironment data=" + rig.dataFolder() + L" args=--disable-gpu");
    EXPECT_TRUE(rig.failures.empty());
  }
}

#ifdef _WIN32
// A second instance while the first one's view reads the page: the runtime
// holds index.html open without write sharing. The same page is left alone
// and loads; only a different page meets the sharing violation.
TEST(WebViewHost, SecondInstanceBesideAnOpenPage) {
  HostRig first;
  first.bringUp("<p>the same page</p>");
  const HANDLE reading = CreateFileW(first.pageFile().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reading, INVALID_HANDLE_VALUE);
  struct Case {
    const char* name;
    std::string page;
    std::vector<std::wstring> failures;
  } cases[] = {
      {"the same page", "<p>the same page</p>", {}},
      {"another page", "<p>a newer page</p>", {WebViewHost::kPrepareFailed}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRig second;
    second.web->localAppData = first.web->localAppData;
    second.bringUp(c.page);
    EXPECT_EQ(second.failures, c.failures);
  }
  CloseHandle(reading);
}

// Two instances writing the page at once: while one writes, a reader that
// lets it write (as the runtime reads) may open the page, and the other
// instance waits for the writer instead of failing on a sharing violation.
TEST(WebViewHost, TwoInstancesWritingThePageAtOnce) {
  HostRig first;
  first.bringUp("<p>an older page</p>");
  File writing = File::createWrite(first.pageFile());
  ASSERT_TRUE(writing);
  const HANDLE reading = CreateFileW(first.pageFile().c_str(), GENERIC_READ,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
  EXPECT_NE(reading, INVALID_HANDLE_VALUE);
  CloseHandle(reading);
  std::thread finish([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(writing.writeAll("<p>the first</p>", 16));
    writing.close();
  });
  HostRig second;
  second.web->localAppData = first.web->localAppData;
  second.bringUp("<p>the second</p>");
  finish.join();
  EXPECT_TRUE(second.failures.empty());
  EXPECT_EQ(readBytes(first.pageFile()), "<p>the second</p>");
}
#endif

// Only the first load of our page decides; afterwards nothing the runtime
// reports about navigations throws a working page out, and every successful
// load is reported.
TEST(WebViewHost, LaterNavigations) {
  HostRig rig;
  rig.bringUp();
  rig.web->completeNavigation(true);
  rig.web->completeNavigation(false);
  rig.web->completeNavigation(true);
  EXPECT_EQ(rig.ready, 2);
  EXPECT_TRUE(rig.failures.empty());
}

TEST(WebViewHost, NavigationFilter) {
  enum Action { Stay, Browser, Cancel };
  struct Case {
    std::wstring uri;
    Action action;
  };
  const Case cases[] = {
      {kPage, Stay},
      {kPage + L"#install", Stay},
      {kPage + L"?lang=en", Stay},
      {L"https://installer.korvan.local/other.html", Browser},
      {L"https://installer.korvan.local/", Browser},
      {L"https://INSTALLER.korvan.local/index.html", Browser},  // compared exactly
      {L"http://installer.korvan.local/index.html", Browser},
      {L"https://korvan.example/suporte", Browser},
      {L"http://korvan.example/", Browser},
      // Anything else would replace the installer with a page it cannot
      // leave: a dropped file, a file: or data: link.
      {L"file:///C:/Users/joao/Downloads/Korvan.zip", Cancel},
      {L"mailto:suporte@korvan.example", Cancel},
      {L"about:blank", Cancel},
      {L"data:text/html,<p>x</p>", Cancel},
  };
  HostRig rig;
  rig.bringUp();
  for (const Case& c : cases) {
    SCOPED_TRACE(wideToUtf8(c.uri));
    const size_t before = rig.web->journal.size();
    EXPECT_EQ(rig.web->startNavigation(c.uri), c.action != Stay);
    EXPECT_EQ(rig.web->since(before),
              c.action == Browser ? std::vector<std::wstring>{L"open " + c.uri} : std::vector<std::wstring>{});
  }
  EXPECT_TRUE(rig.failures.empty());
}

// Only documents of our page may command the installer.
TEST(WebViewHost, MessagesFromOurPageOnly) {
  struct Case {
    std::wstring source;
    bool delivered;
  };
  const Case cases[] = {
      {kPage, true},
      {kPage + L"#step2", true},
      {kPage + L"?lang=es", true},
      {L"https://installer.korvan.local/other.html", false},
      {L"https://korvan.example/", false},  // an embedded frame
      {L"about:blank", false},
      {L"", false},
  };
  HostRig rig;
  rig.bringUp();
  for (const Case& c : cases) {
    SCOPED_TRACE(wideToUtf8(c.source));
    rig.messages.clear();
    rig.web->postFromPage(c.source, L"{\"type\":\"command\",\"id\":1,\"cmd\":\"close\"}");
    EXPECT_EQ(rig.messages.size(), c.delivered ? 1u : 0u);
  }
  // The text is passed on as it came: a bare string stays JSON, none is empty.
  rig.messages.clear();
  rig.web->postFromPage(kPage, L"\"olá\"");
  rig.web->postFromPage(kPage, L"");
  EXPECT_EQ(rig.messages, (std::vector<std::wstring>{L"\"olá\"", L""}));
}

TEST(WebViewHost, EmptyCallbacksAreNotCalled) {
  HostRig rig;
  rig.host = std::make_unique<WebViewHost>(kParent, test::fakeWebRuntime(rig.web),
                                           test::fakeWebHostPlatform(rig.web));
  rig.host->start("<p/>", nullptr, nullptr, nullptr);
  rig.web->completeEnvironment(true);
  rig.web->completeController(true);
  rig.web->postFromPage(kPage, L"{}");
  rig.web->completeNavigation(true);
  rig.web->completeNavigation(false);
  EXPECT_EQ(rig.web->journal.back(), L"navigate https://installer.korvan.local/index.html");
}

// The view is created under a hidden parent; once the parent is shown it is
// toggled, refitted and given the keyboard, in that order. Moving the parent
// tells the runtime; focusing it (Alt+Tab back) gives the page the keyboard.
TEST(WebViewHost, ParentShownMovedAndFocused) {
  HostRig rig;
  rig.start();
  rig.host->parentShown();  // no view yet: nothing
  rig.host->parentMoved();
  rig.host->parentFocused();
  EXPECT_EQ(rig.web->journal.size(), 2u);
  rig.web->completeEnvironment(true);
  rig.web->completeController(true);
  rig.web->completeNavigation(true);
  ASSERT_EQ(rig.ready, 1);
  const size_t before = rig.web->journal.size();
  rig.web->clientRect = {0, 0, 520, 590};
  rig.host->parentShown();
  rig.host->parentMoved();
  rig.host->parentFocused();
  EXPECT_EQ(rig.web->since(before), (std::vector<std::wstring>{
                                        L"hidden", L"visible", L"bounds 0,0,520,590", L"focus",
                                        L"parent moved", L"focus"}));
}

// What the runtime is documented to do, as scripts of its events, and the
// one outcome each must have. Each script starts from a host whose page is
// navigated (not yet loaded).
TEST(WebViewHost, RuntimeBehaviours) {
  struct Case {
    const char* name;
    std::function<void(HostRig&)> script;
    std::vector<std::wstring> failures;
    int ready;
  };
  const std::wstring outside = L"https://korvan.example/suporte";
  const Case cases[] = {
      {"a cancelled link completes without success after the page loaded",
       [&](HostRig& r) {
         r.web->completeNavigation(true);
         EXPECT_TRUE(r.web->startNavigation(outside));
         r.web->completeNavigation(false, true);
       },
       {}, 1},
      {"any failure after the page loaded",
       [](HostRig& r) {
         r.web->completeNavigation(true);
         r.web->completeNavigation(false);
       },
       {}, 1},
      {"failure before the first load", [](HostRig& r) { r.web->completeNavigation(false); },
       {WebViewHost::kLoadFailed}, 0},
      {"a cancelled navigation before the first load is no failure",
       [&](HostRig& r) {
         EXPECT_TRUE(r.web->startNavigation(outside));
         r.web->completeNavigation(false, true);
         r.web->completeNavigation(true);
       },
       {}, 1},
      {"a dropped file is cancelled",
       [](HostRig& r) {
         EXPECT_TRUE(r.web->startNavigation(L"file:///C:/Users/joao/Desktop/foto.png"));
         r.web->completeNavigation(false, true);
         r.web->completeNavigation(true);
       },
       {}, 1},
      {"the page never loads", [](HostRig& r) { r.web->fireTimers(); }, {WebViewHost::kLoadFailed}, 0},
      {"the time limit after the page loaded",
       [](HostRig& r) {
         r.web->completeNavigation(true);
         r.web->fireTimers();
       },
       {}, 1},
      {"the browser process dies before the load",
       [](HostRig& r) { r.web->failProcess(ProcessFailure::BrowserExited); }, {WebViewHost::kLoadFailed}, 0},
      {"the browser process dies after the load",
       [](HostRig& r) {
         r.web->completeNavigation(true);
         r.web->failProcess(ProcessFailure::BrowserExited);
         r.web->completeNavigation(false);
         r.web->fireTimers();
       },
       {WebViewHost::kLoadFailed}, 1},
      {"the renderer dies",
       [](HostRig& r) {
         r.web->completeNavigation(true);
         r.web->failProcess(ProcessFailure::RenderExited);
       },
       {WebViewHost::kLoadFailed}, 1},
      {"an unresponsive renderer or a helper process may recover",
       [](HostRig& r) {
         r.web->completeNavigation(true);
         r.web->failProcess(ProcessFailure::RenderUnresponsive);
         r.web->failProcess(ProcessFailure::Other);
       },
       {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HostRig rig;
    rig.bringUp();
    c.script(rig);
    EXPECT_EQ(rig.failures, c.failures);
    EXPECT_EQ(rig.ready, c.ready);
    EXPECT_EQ(rig.web->journal.back() == L"hidden", !c.failures.empty());
  }
}

// A runtime that answers only after the time limit: the start failure
// stands, and a view that still comes up stays hidden and is not navigated.
TEST(WebViewHost, RuntimeThatAnswersTooLate) {
  HostRig rig;
  rig.start();
  rig.web->fireTimers();
  EXPECT_EQ(rig.failures, std::vector<std::wstring>{WebViewHost::kStartFailed});
  const size_t before = rig.web->journal.size();
  rig.web->completeEnvironment(true);
  EXPECT_EQ(rig.web->since(before), std::vector<std::wstring>{});

  HostRig late;
  late.start();
  late.web->completeEnvironment(true);
  late.web->fireTimers();
  const size_t then = late.web->journal.size();
  late.web->completeController(true);
  EXPECT_EQ(late.web->since(then), std::vector<std::wstring>{L"hidden"});
  EXPECT_EQ(late.failures, std::vector<std::wstring>{WebViewHost::kStartFailed});
  EXPECT_EQ(late.ready, 0);
}

// After the fallback the hidden view is left alone: not refitted, not shown,
// not written to, and its page commands nothing.
TEST(WebViewHost, NothingReachesTheViewAfterAFailure) {
  HostRig rig;
  rig.bringUp();
  rig.web->completeNavigation(false);
  ASSERT_EQ(rig.failures.size(), 1u);
  const size_t before = rig.web->journal.size();
  rig.host->resize();
  rig.host->parentShown();
  rig.host->parentMoved();
  rig.host->parentFocused();
  rig.host->postJson(L"{}");
  rig.web->postFromPage(kPage, L"{\"cmd\":\"install\"}");
  EXPECT_EQ(rig.web->since(before), std::vector<std::wstring>{});
  EXPECT_TRUE(rig.messages.empty());
}

// The time limit is the host's to set before it starts.
TEST(WebViewHost, LoadTimeoutIsSettable) {
  HostRig rig;
  rig.host = std::make_unique<WebViewHost>(kParent, test::fakeWebRuntime(rig.web),
                                           test::fakeWebHostPlatform(rig.web));
  rig.host->setLoadTimeout(50);
  rig.host->start("<p/>", nullptr, nullptr, nullptr);
  EXPECT_EQ(rig.web->journal.back(), L"timer 50");
}


// The page as the executable stores it: four length bytes, then raw deflate.
std::string packed(const std::string& page, uint32_t sayLength) {
  std::unique_ptr<libdeflate_compressor, void (*)(libdeflate_compressor*)> deflater(
      libdeflate_alloc_compressor(9), libdeflate_free_compressor);
  std::string out(4 + libdeflate_deflate_compress_bound(deflater.get(), page.size()), '\0');
  const size_t size = libdeflate_deflate_compress(deflater.get(), page.data(), page.size(), &out[4], out.size() - 4);
  out.resize(4 + size);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(sayLength >> (8 * i));
  return out;
}

TEST(PackedPage, UnpacksOnlyAWholeStreamOfTheLengthItSays) {
  const std::string page = "<!doctype html><title>Instala\xc3\xa7\xc3\xa3o</title>" + test::noiseBytes(300000) +
                           std::string(200000, 'x');
  const std::string good = packed(page, static_cast<uint32_t>(page.size()));
  const size_t n = page.size();
  struct Case {
    const char* what;
    std::string stored;
    std::string expected;
  } cases[] = {
      {"whole", good, page},
      {"one byte", packed("<", 1), "<"},
      {"says one byte more", packed(page, static_cast<uint32_t>(n + 1)), ""},
      {"says one byte less", packed(page, static_cast<uint32_t>(n - 1)), ""},
      {"says nothing", packed(page, 0), ""},
      {"says more than any page", packed("x", 0xFFFFFFFF), ""},
      {"cut short", good.substr(0, good.size() / 2), ""},
      {"length only", good.substr(0, 4), ""},
      {"shorter than the length", good.substr(0, 3), ""},
      {"stored plain, as before", page, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_TRUE(unpackPage(c.stored.data(), c.stored.size()) == c.expected);  // no 500 KB diff on failure
  }
  EXPECT_EQ(unpackPage(nullptr, 0), "");
}

}  // namespace
}  // namespace korvan
