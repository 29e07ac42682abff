// The test's UI thread: becomes AppState.mainWindow, receives what the job
// posts and turns each message into an Event, freeing its payload as the
// window procedure does. Native: a UiQueue. Windows: a real hidden window
// whose message loop next() pumps.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "core/os/text.h"
#include "notifications.h"

namespace korvan::test {

struct Event {
  enum Kind { Log, Status, Progress, Done } kind = Log;
  std::wstring text;
  int percent = 0;
  bool ok = false;

  static Event log(std::wstring t) { return {Log, std::move(t), 0, false}; }
  static Event status(std::wstring t) { return {Status, std::move(t), 0, false}; }
  static Event progress(int p) { return {Progress, L"", p, false}; }
  static Event done(bool ok, std::wstring t) { return {Done, std::move(t), 0, ok}; }
  bool operator==(const Event&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Event& e) {
  static const char* names[] = {"log", "status", "progress", "done"};
  os << names[e.kind] << "(";
  if (e.kind == Event::Progress) return os << e.percent << ")";
  if (e.kind == Event::Done) os << (e.ok ? "ok, " : "fail, ");
  return os << '"' << wideToUtf8(e.text) << "\")";
}

class UiPump {
 public:
  UiPump();   // sets AppState.mainWindow
  ~UiPump();  // clears it, frees anything still queued
  UiPump(const UiPump&) = delete;
  UiPump& operator=(const UiPump&) = delete;

  // The next report, or nothing after `timeout` without one. Changes of the
  // pause state are no reports: they are kept below, as are the figures of
  // the latest progress report that had them.
  std::optional<Event> next(std::chrono::milliseconds timeout = std::chrono::seconds(30));
  const std::vector<unsigned>& pauseStates() const;
  const std::optional<TransferFigures>& figures() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace korvan::test
