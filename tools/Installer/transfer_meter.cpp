/*
 * Feeds a TransferRate with the seconds since begin and the bytes done, and posts the job's
 * percent with the current figures on every report. The speed and time left change only when a
 * sample is due, about every half second.
 */
#include "transfer_meter.h"

#include "install_job.h"
#include "pause_gate.h"

namespace korvan {

void TransferMeter::begin(uint64_t total) {
  rate_ = TransferRate();
  figures_ = TransferFigures{0, total, std::nullopt, std::nullopt};
  start_ = Clock::now();
  sampled_ = false;
  if (gate_) resumes_ = gate_->resumes();
}

void TransferMeter::report(int percent, uint64_t done, Clock::time_point now) {
  // A resume counted since the last report starts the estimate over, so time spent paused never
  // enters the average; begin reads the count first so it does not reset.
  if (gate_ && gate_->resumes() != resumes_) {
    resumes_ = gate_->resumes();
    rate_ = TransferRate();
    figures_.bytesPerSecond.reset();
    figures_.secondsLeft.reset();
    sampled_ = false;
  }
  figures_.bytesDone = done;
  if (sampleDue(now)) {
    sampled_ = true;
    lastSample_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    const TransferEstimate e = rate_.update(seconds, done, figures_.bytesTotal);
    figures_.bytesPerSecond = e.bytesPerSecond;
    figures_.secondsLeft = e.secondsLeft;
  }
  postJobProgress(percent, figures_);
}

}  // namespace korvan
