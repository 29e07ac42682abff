// Speed and time left of a transfer, as a player should see them: smoothed so
// that they do not jump, absent until there is enough data to say anything,
// and the time left rounded as people read it ("about 3 min").
//
// No clock inside: the caller passes the time of each sample, so the same
// samples always give the same estimates.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace korvan {

// Seconds of data before any estimate is given.
inline constexpr double kRateWarmUpSeconds = 2.0;
// The span the average mostly looks at: once this much time has passed since
// a change of speed, what is left of the old speed is under 5 % of the change.
inline constexpr double kRateWindowSeconds = 5.0;
// No byte for this long is a stall: the time left is unknown until bytes
// have flowed again for the warm-up.
inline constexpr double kRateStallSeconds = 2.0;

// What the progress report carries as `bytesPerSecond` and `secondsLeft`
// (null while absent); a page words the rounded seconds in its own language.
struct TransferEstimate {
  std::optional<double> bytesPerSecond;  // smoothed
  std::optional<uint64_t> secondsLeft;   // rounded and steady (steadyTimeLeft)
};

// Fed (time, bytes done, bytes total) samples, gives a smoothed rate and the
// time left. The rate is an exponential average of the speed over time,
// weighted by how long each speed lasted (time constant a third of the
// window), and corrected for its start so the first estimate is not pulled
// towards zero.
//
// Feed a sample at least about once a second, also when no byte came (the
// same `done`): a stall shows only through such samples.
class TransferRate {
 public:
  // `seconds` from any fixed start; a sample earlier than the last one is
  // ignored. `done` going back (the transfer started over) starts the
  // estimate over. `total` 0 means unknown: a rate, but no time left.
  TransferEstimate update(double seconds, uint64_t done, uint64_t total);

  // The last estimate, and its time left before rounding (for the tests and
  // the log).
  const TransferEstimate& estimate() const { return estimate_; }
  std::optional<double> rawSecondsLeft() const { return rawSecondsLeft_; }

 private:
  void restart(double seconds, uint64_t done);

  bool started_ = false;
  double first_ = 0;         // time of the first sample
  double flowingSince_ = 0;  // the first sample, or the first byte after a stall
  double last_ = 0;          // time of the last sample taken into the average
  double lastByte_ = 0;      // time the last new byte was seen
  uint64_t done_ = 0;        // bytes done at `last_`
  double average_ = 0;       // exponential average, not yet corrected
  double lastSpan_ = 0;      // seconds between the last two sample times
  double lastKeep_ = 0;      // how much of the average that span kept
  double weight_ = 0;        // the share of the average that holds data
  std::optional<double> rawSecondsLeft_;
  TransferEstimate estimate_;
};

// The time left as people read it, to the nearest step: steps of 10 s under a
// minute (0 under 5 s: "a few seconds"), of 1 min up to 10 min, of 5 min up
// to an hour, of 15 min up to 3 h, of 30 min up to 5 h, then of an hour.
// Seconds in, seconds out.
uint64_t roundTimeLeft(double seconds);
// The step of the range that holds `seconds`.
uint64_t timeLeftStep(double seconds);

// The rounded time left to show after `shown`, steady against wobbles: it
// goes down once the estimate is a quarter step past the rounding boundary,
// and up only when the estimate is a third above what is shown, and at least
// a step and a half (the transfer slowed down for real). A transfer whose
// speed wobbles by a fifth either way over a few seconds still only counts
// down.
uint64_t steadyTimeLeft(double seconds, std::optional<uint64_t> shown);

// The classic window's line: "2,4 MB/s · cerca de 3 min restantes"; either
// part alone when the other is unknown, empty when both are.
std::wstring transferText(const TransferEstimate& estimate);

}  // namespace korvan
