// The figures of the transfer a step runs (bytes fetched, or extracted),
// posted with the job's percent: speed and time left that a player can read.
#pragma once

#include <chrono>
#include <cstdint>

#include "notifications.h"
#include "transfer_rate.h"

namespace korvan {

class PauseGate;

class TransferMeter {
 public:
  using Clock = std::chrono::steady_clock;
  // Samples reach the smoother about this often (and each posts).
  static constexpr std::chrono::milliseconds kSampleEvery{500};

  // `gate` (may be null): after each pause the estimate starts over, since
  // the time spent paused says nothing about the speed.
  explicit TransferMeter(const PauseGate* gate = nullptr) : gate_(gate) {}

  // A new transfer of `total` bytes (0: unknown): the estimate starts over.
  void begin(uint64_t total);
  // `done` bytes of it, at the job's `percent`: posted with the figures,
  // which take a new sample when one is due.
  void report(int percent, uint64_t done, Clock::time_point now = Clock::now());
  // A sample is due: a report now would move the speed and time left.
  bool sampleDue(Clock::time_point now = Clock::now()) const {
    return !sampled_ || now - lastSample_ >= kSampleEvery;
  }
  const TransferFigures& figures() const { return figures_; }

 private:
  const PauseGate* gate_;
  TransferRate rate_;
  TransferFigures figures_;
  Clock::time_point start_ = Clock::now();
  Clock::time_point lastSample_;
  bool sampled_ = false;
  uint32_t resumes_ = 0;
};

}  // namespace korvan
