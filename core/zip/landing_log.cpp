/*
 * Orders file landings by the seq that hand() gives out. Finished files park in ready_, and one
 * thread at a time (moving_) drains the unbroken run from nextLanding_, calling move_ with the
 * lock released. A failure keeps the lowest failing seq and its error, and moves any parked file
 * at or after it into the returned discard list. Each landing, failure, skip or discard bumps
 * done_ once, and wait() returns when done_ reaches handed_.
 */
#include "core/zip/landing_log.h"

#include <algorithm>
#include <utility>

namespace korvan {

uint64_t LandingLog::hand() {
  std::lock_guard<std::mutex> lock(mutex_);
  return handed_++;
}

bool LandingLog::reserveRoom(uint64_t seq, uint64_t bytes) {
  // With no limit set nothing is held, so room_ is read without the lock and must be set before
  // any file is handed over.
  if (room_ == kNone) return true;
  std::unique_lock<std::mutex> lock(mutex_);
  if (reserved_.count(seq)) return true;
  // Landings and failures are announced on settled_.
  settled_.wait(lock, [&] {
    // The next in line goes even past the limit, and the first test keeps room_ - reservedBytes_
    // from wrapping once that has happened; with room 100 and 70 held, 40 more waits for a
    // release.
    return failedSeq_ < seq || nextLanding_ >= seq ||
           (reservedBytes_ <= room_ && bytes <= room_ - reservedBytes_);
  });
  if (failedSeq_ < seq) return false;
  reserved_.emplace(seq, bytes);
  reservedBytes_ += bytes;
  return true;
}

void LandingLog::releaseLocked(uint64_t seq) {
  if (reserved_.empty()) return;
  const auto at = reserved_.find(seq);
  if (at == reserved_.end()) return;
  reservedBytes_ -= at->second;
  reserved_.erase(at);
}

bool LandingLog::failedBefore(uint64_t seq) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failedSeq_ < seq;
}

bool LandingLog::failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failedSeq_ != kNone;
}

uint64_t LandingLog::landed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return nextLanding_;
}

std::vector<std::wstring> LandingLog::ready(uint64_t seq, Landing file) {
  std::vector<std::wstring> discard;
  std::unique_lock<std::mutex> lock(mutex_);
  if (failedSeq_ < seq) {
    discard.push_back(file.written());
    releaseLocked(seq);
    settleLocked();
    return discard;
  }
  ready_.emplace(seq, std::move(file));
  // Whoever finds the next file ready moves it and the ones after it; the
  // others only leave theirs.
  if (moving_) return discard;
  moving_ = true;
  for (;;) {
    auto next = ready_.find(nextLanding_);
    if (next == ready_.end()) break;
    const uint64_t landingSeq = next->first;
    Landing landing = std::move(next->second);
    ready_.erase(next);
    // The lock is released during the move so other threads can park files and reserve room;
    // moving_ keeps them from draining meanwhile.
    lock.unlock();
    Failure error;
    const bool moved = move_(landing, &error);
    lock.lock();
    releaseLocked(landingSeq);
    // A failed move leaves nextLanding_ at its seq, which has just been erased, so the next find
    // misses and the loop ends.
    if (moved)
      ++nextLanding_;
    else
      failLocked(landingSeq, std::move(error), &discard);
    settleLocked();
    settled_.notify_all();
  }
  moving_ = false;
  return discard;
}

std::vector<std::wstring> LandingLog::fail(uint64_t seq, Failure error) {
  std::vector<std::wstring> discard;
  std::lock_guard<std::mutex> lock(mutex_);
  releaseLocked(seq);
  failLocked(seq, std::move(error), &discard);
  settleLocked();
  settled_.notify_all();
  return discard;
}

void LandingLog::skip(uint64_t seq) {
  std::lock_guard<std::mutex> lock(mutex_);
  releaseLocked(seq);
  settleLocked();
}

void LandingLog::failLocked(uint64_t seq, Failure error, std::vector<std::wstring>* discard) {
  // Only the earliest failure is kept, and a later one leaves error_ alone.
  if (seq < failedSeq_) {
    failedSeq_ = seq;
    error_ = std::move(error);
  }
  // Files after the failed one never land.
  for (auto later = ready_.lower_bound(failedSeq_); later != ready_.end();) {
    discard->push_back(later->second.written());
    releaseLocked(later->first);
    later = ready_.erase(later);
    settleLocked();
  }
}

void LandingLog::settleLocked() {
  if (++done_ == handed_) settled_.notify_all();
}

bool LandingLog::waitForTurn(uint64_t seq) {
  std::unique_lock<std::mutex> lock(mutex_);
  settled_.wait(lock, [&] { return nextLanding_ >= seq || failedSeq_ < seq; });
  return nextLanding_ >= seq;
}

bool LandingLog::wait(Failure* errorOut) {
  std::unique_lock<std::mutex> lock(mutex_);
  settled_.wait(lock, [&] { return done_ == handed_; });
  if (failedSeq_ == kNone) return true;
  if (errorOut) *errorOut = error_;
  return false;
}

}  // namespace korvan
