/*
 * Carries out the pause gate: each state change happens under mutex_, and changed() posts the UI a
 * pause-state message only when the derived state differs, so the posts arrive in order. Transfers
 * read held_ without the lock and block in wait() until resume or cancel notify the condition. A
 * file-scope pointer, set by CurrentGate for its lifetime under its own mutex, lets the UI-thread
 * calls reach the running job's gate or answer Idle.
 */
#include "pause_gate.h"

#include "notifications.h"

namespace korvan {

PauseState PauseGate::stateLocked() const {
  if (!downloading_) return PauseState::Idle;
  return paused_ ? PauseState::Paused : PauseState::Running;
}

PauseState PauseGate::state() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stateLocked();
}

void PauseGate::changed(PauseState before) {
  const PauseState now = stateLocked();
  if (now != before) postPauseState(static_cast<unsigned>(now), static_cast<unsigned>(before));
}

PauseState PauseGate::pause() {
  std::lock_guard<std::mutex> lock(mutex_);
  const PauseState before = stateLocked();
  // Pausing acts only from Running and never after cancel; holds_ counts each hold so a transfer
  // can tell its request ended because of one, even after a resume.
  if (before == PauseState::Running && !cancelled_) {
    paused_ = true;
    ++holds_;
    setHeldLocked();
  }
  changed(before);
  return stateLocked();
}

PauseState PauseGate::resume() {
  std::lock_guard<std::mutex> lock(mutex_);
  const PauseState before = stateLocked();
  if (before == PauseState::Paused) {
    paused_ = false;
    ++resumes_;
    setHeldLocked();
    opened_.notify_all();
  }
  changed(before);
  return stateLocked();
}

void PauseGate::cancel() {
  std::lock_guard<std::mutex> lock(mutex_);
  cancelled_ = true;
  // Cancel counts as a hold too, so a request cut by it is seen as held, but it posts no state
  // change.
  ++holds_;
  setHeldLocked();
  opened_.notify_all();
}

void PauseGate::downloading(bool on) {
  std::lock_guard<std::mutex> lock(mutex_);
  const PauseState before = stateLocked();
  downloading_ = on;
  // A paused download that ends is released so waiters wake: the state goes Paused to Idle, posted
  // once.
  if (!on && paused_) {
    paused_ = false;
    ++resumes_;
    setHeldLocked();
    opened_.notify_all();
  }
  changed(before);
}

bool PauseGate::held() const { return held_.load(std::memory_order_acquire); }

bool PauseGate::wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate guards against spurious wakeups; the result is false only once cancelled.
  opened_.wait(lock, [this] { return !paused_ || cancelled_; });
  return !cancelled_;
}

uint32_t PauseGate::holds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return holds_;
}

uint32_t PauseGate::resumes() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return resumes_;
}

namespace {
std::mutex currentMutex;
PauseGate* current = nullptr;

template <typename Act>
PauseState onCurrent(Act act) {
  std::lock_guard<std::mutex> lock(currentMutex);
  // The act runs under currentMutex, so the gate cannot be unregistered during the call.
  return current ? act(*current) : PauseState::Idle;
}
}  // namespace

CurrentGate::CurrentGate(PauseGate& gate) : gate_(gate) {
  std::lock_guard<std::mutex> lock(currentMutex);
  current = &gate;
}

CurrentGate::~CurrentGate() {
  std::lock_guard<std::mutex> lock(currentMutex);
  // Cleared only if still this gate, so an earlier job's end leaves a later job's registration in
  // place.
  if (current == &gate_) current = nullptr;
}

PauseState installPauseState() {
  return onCurrent([](PauseGate& g) { return g.state(); });
}

PauseState pauseInstall() {
  return onCurrent([](PauseGate& g) { return g.pause(); });
}

PauseState resumeInstall() {
  return onCurrent([](PauseGate& g) { return g.resume(); });
}

void cancelInstall() {
  onCurrent([](PauseGate& g) {
    g.cancel();
    return PauseState::Idle;
  });
}

}  // namespace korvan
