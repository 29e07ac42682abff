/*
 * Installs a page host running on the scripted runtime as the app's web host, with
 * handleBridgeCommand receiving its commands. It reads back what the program posts to the page by
 * taking the journal lines that begin with "post ".
 */
#include "tests/support/bridge_host.h"

#include "app_state.h"
#include "bridge.h"
#include "core/webview/webview_host.h"

namespace korvan::test {

BridgeHost::BridgeHost() : web_(std::make_shared<FakeWeb>()) {
  web_->localAppData = dir_.wide();
  auto host = std::make_unique<WebViewHost>(nullptr, fakeWebRuntime(web_), fakeWebHostPlatform(web_));
  host->start("<!doctype html><title>t</title>", {}, handleBridgeCommand, {});
  web_->completeEnvironment(true);
  web_->completeController(true);
  appState().webHost = std::move(host);
  // Remember where setup ends, so the first posted() skips the lines logged while the host
  // started.
  mark_ = web_->journal.size();
}

BridgeHost::~BridgeHost() { appState().webHost.reset(); }

std::vector<std::string> BridgeHost::posted() {
  std::vector<std::string> out;
  for (const auto& line : web_->since(mark_))
    if (line.rfind(L"post ", 0) == 0) out.push_back(wideToUtf8(line.substr(5)));
  // Read once: long runs (the fuzzer) must not grow the journal without end.
  web_->journal.clear();
  mark_ = 0;
  return out;
}

std::vector<std::string> BridgeHost::exchange(const std::string& command) {
  // Drains earlier posts first, so that only what this command posted is returned.
  posted();
  handleBridgeCommand(utf8ToWide(command));
  return posted();
}

}  // namespace korvan::test
