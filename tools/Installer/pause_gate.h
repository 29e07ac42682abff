// Pause and Continue of an online install's download: the gate the job owns
// and its transfers wait at, and the calls the UI thread makes on the job
// that runs. One gate serves every connection of a job: each checks it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "core/http/http_client.h"

namespace korvan {

// Whether a download can be paused, and whether it is.
enum class PauseState : unsigned {
  Idle = 0,     // no download runs: nothing to pause
  Running = 1,  // a download runs
  Paused = 2,
};

class PauseGate final : public TransferGate {
 public:
  // The UI's side. pause() and resume() give the state after them; Idle
  // when no download runs (nothing changes then).
  PauseState pause();
  PauseState resume();
  // Stops the job for good: a paused transfer wakes and gives up, a running
  // one lets go of its connection and gives up.
  void cancel();
  PauseState state() const;

  // The job's side: a download starts (true) or ends (false). Ending one
  // that is paused lets it go on.
  void downloading(bool on);
  bool held() const override;
  bool wait() override;
  // How many times the gate opened after a pause (a new rate from there on).
  uint32_t resumes() const;
  uint32_t holds() const override;

 private:
  // Posts the change from `before` (under the lock: changes arrive in order).
  void changed(PauseState before);
  PauseState stateLocked() const;
  void setHeldLocked() { held_.store(paused_ || cancelled_, std::memory_order_release); }

  mutable std::mutex mutex_;
  std::condition_variable opened_;
  bool downloading_ = false;
  bool paused_ = false;
  bool cancelled_ = false;
  // paused_ || cancelled_, read without the lock: every transfer asks it for
  // each block it moves.
  std::atomic<bool> held_{false};
  uint32_t resumes_ = 0;
  uint32_t holds_ = 0;
};

// The gate of the job that runs, while it runs: the UI thread reaches it
// through the calls below, which answer Idle when there is none. The UI
// starts one install at a time; of jobs started together, the last is the
// one reached.
class CurrentGate {
 public:
  explicit CurrentGate(PauseGate& gate);
  ~CurrentGate();
  CurrentGate(const CurrentGate&) = delete;
  CurrentGate& operator=(const CurrentGate&) = delete;

 private:
  PauseGate& gate_;
};
PauseState installPauseState();
PauseState pauseInstall();
PauseState resumeInstall();
// Closing the window: a paused job must not sleep on.
void cancelInstall();

}  // namespace korvan
