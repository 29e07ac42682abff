// The window and shell operations the bridge asks for (recorded where there
// is no window system).
#include <gtest/gtest.h>

#include "app_state.h"
#include "tests/support/bridge_host.h"
#include "window_journal.h"

namespace korvan {
namespace {

TEST(BridgeWindow, OperationsAndTheirOrder) {
  appState() = AppState();
  test::BridgeHost host;
  windowJournal().clear();
  // launch before any install starts nothing, but still answers and closes.
  EXPECT_EQ(host.exchange(R"({"type":"command","id":1,"cmd":"launch"})"),
            std::vector<std::string>{R"({"id":1,"result":{},"type":"response"})"});
  appState().installDir = L"/jogos/Korvan";
  host.exchange(R"({"type":"command","id":2,"cmd":"launch"})");
  setFooterText(appState().footer.exeName, L"Korvan.exe");
  host.exchange(R"({"type":"command","id":3,"cmd":"launch"})");
  host.exchange(R"({"type":"command","id":4,"cmd":"dragWindowBy","params":{"dx":2.9,"dy":-2.9}})");
  host.exchange(R"({"type":"command","id":5,"cmd":"dragWindowBy","params":{"dx":-7}})");
  host.exchange(R"({"type":"command","id":6,"cmd":"minimize"})");
  host.exchange(R"({"type":"command","id":7,"cmd":"close"})");
  EXPECT_EQ(windowJournal(), (std::vector<std::wstring>{
                                 L"close",
                                 L"launch /jogos/Korvan/Launcher.exe in /jogos/Korvan", L"close",
                                 L"launch /jogos/Korvan/Korvan.exe in /jogos/Korvan", L"close",
                                 L"move 2 -2", L"move -7 0", L"minimize", L"close"}));
  appState() = AppState();
}

}  // namespace
}  // namespace korvan
