// A scripted web runtime and shell for the page host: every call the host
// makes is written to one journal, answers are set per test, and the test
// raises completions and events itself, as the runtime's message loop would.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/webview/web_runtime.h"

namespace korvan::test {

struct FakeWeb {
  // Answers.
  bool environmentCallOk = true;
  bool controllerCallOk = true;
  bool backgroundColorAvailable = true;
  std::set<WebSetting> unavailableSettings;
  bool mappingOk = true;
  bool navigateOk = true;
  bool externalDropAvailable = true;
  std::wstring localAppData;  // empty: the known folder is unavailable
  WebRect clientRect{0, 0, 520, 465};

  // What the host did, in order, one readable line per call; `onCall` sees
  // each line as it is written (to look at the disk at that moment).
  std::vector<std::wstring> journal;
  std::function<void(const std::wstring&)> onCall;
  // Pending completions and registered handlers.
  std::function<void(bool)> environmentDone;
  std::function<void(bool)> controllerDone;
  std::vector<std::function<void(const std::wstring&, const std::wstring&)>> messageHandlers;
  std::vector<std::function<bool(const std::wstring&)>> startingHandlers;
  std::vector<std::function<void(NavigationResult)>> completedHandlers;
  std::vector<std::function<void(ProcessFailure)>> processFailedHandlers;
  // Timers the host started, in order; a test fires them (no real time).
  std::vector<std::function<void()>> timers;

  // The runtime's side: each returns false when nothing was waiting.
  bool completeEnvironment(bool ok);
  bool completeController(bool ok);
  // Raises the event on every registered handler; true when one cancelled.
  bool startNavigation(const std::wstring& uri);
  void completeNavigation(bool success, bool cancelled = false);
  void failProcess(ProcessFailure failure);
  // Fires every pending timer once.
  void fireTimers();
  void postFromPage(const std::wstring& source, const std::wstring& json);

  void record(std::wstring line);
  // The journal's lines from `from` on.
  std::vector<std::wstring> since(size_t from) const;
};

std::unique_ptr<WebRuntime> fakeWebRuntime(std::shared_ptr<FakeWeb> web);
std::unique_ptr<WebHostPlatform> fakeWebHostPlatform(std::shared_ptr<FakeWeb> web);

}  // namespace korvan::test
