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

#include "core/os/failure.h"
#include "core/os/text.h"
#include "notifications.h"
#include "tests/support/meaning.h"

namespace korvan::test {

struct Event {
  enum Kind { Log, Status, Progress, Done } kind = Log;
  std::wstring text;
  int percent = 0;
  bool ok = false;
  // What was posted, as a value: its key, arguments and (for a result) its
  // cause. Events equal by what a player sees and, where both carry a
  // value, by its meaning (key and arguments) too.
  std::shared_ptr<const Failure> value;

  static Event log(std::wstring t) { return {Log, std::move(t), 0, false, nullptr}; }
  static Event status(std::wstring t) { return {Status, std::move(t), 0, false, nullptr}; }
  static Event progress(int p) { return {Progress, L"", p, false, nullptr}; }
  static Event done(bool ok, std::wstring t) { return {Done, std::move(t), 0, ok, nullptr}; }
  // A result as the job posts it; expected events built so compare meanings.
  static Event failed(Failure f) { return posted(Done, false, std::move(f)); }
  static Event posted(Kind kind, bool ok, Failure f) {
    Event e{kind, f.text(), 0, ok, nullptr};
    e.value = std::make_shared<const Failure>(std::move(f));
    return e;
  }
  std::string_view key() const { return value ? value->key() : std::string_view(); }
  bool operator==(const Event& o) const {
    return kind == o.kind && text == o.text && percent == o.percent && ok == o.ok &&
           (!value || !o.value || meaning(*value) == meaning(*o.value));
  }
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
