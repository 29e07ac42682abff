#include "transfer_rate.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace korvan {

namespace {

// The average's time constant: after a change of speed, what is left of the
// old speed after the window is e^-3, under 5 %.
constexpr double kTimeConstant = kRateWindowSeconds / 3;
// Beyond this the estimate says nothing a player could use (and would no
// longer fit the rounding).
constexpr double kLongestTimeLeft = 30.0 * 24 * 3600;

struct RoundingStep {
  uint64_t below;  // rounded values under this use `step`
  uint64_t step;
};
constexpr RoundingStep kSteps[] = {
    {60, 10}, {600, 60}, {3600, 300}, {3 * 3600, 900}, {5 * 3600, 1800},
};
constexpr uint64_t kLastStep = 3600;

constexpr double kKiB = 1024;
constexpr double kMiB = 1024 * 1024;

uint64_t nearest(double seconds, uint64_t step) {
  return static_cast<uint64_t>(std::llround(seconds / static_cast<double>(step))) * step;
}

}  // namespace

uint64_t timeLeftStep(double seconds) {
  for (const auto& s : kSteps)
    if (seconds < static_cast<double>(s.below)) return s.step;
  return kLastStep;
}

void TransferRate::restart(double seconds, uint64_t done) {
  *this = TransferRate();
  started_ = true;
  first_ = flowingSince_ = last_ = lastByte_ = seconds;
  done_ = done;
}

TransferEstimate TransferRate::update(double seconds, uint64_t done, uint64_t total) {
  if (!std::isfinite(seconds)) return estimate_;
  if (!started_ || done < done_) {
    restart(seconds, done);
    return estimate_;
  }
  if (seconds < last_) return estimate_;
  if (done > done_) {
    // Bytes after a stall: the time left waits for a warm-up of flowing data.
    if (seconds - lastByte_ >= kRateStallSeconds) flowingSince_ = seconds;
    lastByte_ = seconds;
  }
  const double elapsed = seconds - last_;
  if (elapsed > 0) {
    // The speed since the last sample held for `elapsed`: the average decays
    // by as much, however the samples are spaced.
    lastSpan_ = elapsed;
    lastKeep_ = std::exp(-elapsed / kTimeConstant);
    const double speed = static_cast<double>(done - done_) / elapsed;
    average_ = lastKeep_ * average_ + (1 - lastKeep_) * speed;
    weight_ = lastKeep_ * weight_ + (1 - lastKeep_);
    last_ = seconds;
  } else if (lastSpan_ > 0) {
    // More bytes at the same moment belong to the span that just ended.
    average_ += (1 - lastKeep_) * static_cast<double>(done - done_) / lastSpan_;
  }
  // Before any span, bytes at the first moment are where the transfer starts.
  done_ = done;

  const std::optional<uint64_t> shown = estimate_.secondsLeft;
  estimate_ = {};
  rawSecondsLeft_.reset();
  if (seconds - first_ < kRateWarmUpSeconds) return estimate_;
  const double rate = average_ / weight_;
  estimate_.bytesPerSecond = rate;

  const bool stalled = seconds - lastByte_ >= kRateStallSeconds;
  if (total == 0 || stalled || seconds - flowingSince_ < kRateWarmUpSeconds || !(rate > 0))
    return estimate_;
  const double left = done >= total ? 0 : static_cast<double>(total - done) / rate;
  if (left > kLongestTimeLeft) return estimate_;
  rawSecondsLeft_ = left;
  estimate_.secondsLeft = steadyTimeLeft(left, shown);
  return estimate_;
}

uint64_t roundTimeLeft(double seconds) {
  if (!(seconds > 0)) return 0;
  if (seconds > kLongestTimeLeft) seconds = kLongestTimeLeft;
  for (const auto& s : kSteps) {
    const uint64_t rounded = nearest(seconds, s.step);
    if (rounded < s.below) return rounded;
  }
  return nearest(seconds, kLastStep);
}

uint64_t steadyTimeLeft(double seconds, std::optional<uint64_t> shown) {
  const uint64_t plain = roundTimeLeft(seconds);
  if (!shown || plain == *shown) return plain;
  if (plain < *shown) {
    const uint64_t down = roundTimeLeft(seconds + static_cast<double>(timeLeftStep(seconds)) / 4);
    return down < *shown ? down : *shown;
  }
  // Up only for a real slowdown: a third more than shown, and at least a
  // step and a half. A smaller one holds the count until the time catches up.
  const double shownSeconds = static_cast<double>(*shown);
  const double margin =
      std::max(shownSeconds / 3, 1.5 * static_cast<double>(timeLeftStep(shownSeconds)));
  return seconds >= shownSeconds + margin ? plain : *shown;
}

namespace {

// Units as the size lines write them (MB = 1,048,576 bytes), with a decimal
// comma: one decimal under 10 MB/s, where it still tells something.
std::wstring rateText(double bytesPerSecond) {
  if (bytesPerSecond < kKiB) return std::to_wstring(std::llround(bytesPerSecond)) + L" B/s";
  if (bytesPerSecond < kMiB) return std::to_wstring(std::llround(bytesPerSecond / kKiB)) + L" KB/s";
  const double mb = bytesPerSecond / kMiB;
  if (mb >= 9.95) return std::to_wstring(std::llround(mb)) + L" MB/s";
  const long long tenths = std::llround(mb * 10);
  return std::to_wstring(tenths / 10) + L"," + std::to_wstring(tenths % 10) + L" MB/s";
}

std::wstring timeLeftText(uint64_t seconds) {
  if (seconds == 0) return L"poucos segundos restantes";
  std::wstring amount;
  if (seconds < 60) {
    amount = std::to_wstring(seconds) + L" s";
  } else if (seconds < 3600) {
    amount = std::to_wstring(seconds / 60) + L" min";
  } else {
    amount = std::to_wstring(seconds / 3600) + L" h";
    if (seconds % 3600 >= 60) amount += L" " + std::to_wstring(seconds % 3600 / 60) + L" min";
  }
  const bool one = seconds == 60 || seconds == 3600;
  return L"cerca de " + amount + (one ? L" restante" : L" restantes");
}

}  // namespace

std::wstring transferText(const TransferEstimate& estimate) {
  std::wstring text;
  if (estimate.bytesPerSecond) text = rateText(*estimate.bytesPerSecond);
  if (estimate.secondsLeft)
    text += (text.empty() ? L"" : L" · ") + timeLeftText(*estimate.secondsLeft);
  return text;
}

}  // namespace korvan
