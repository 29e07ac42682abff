// The order extracted files land in: each is moved into place only once
// every file handed over before it has landed, whatever order they finish
// in. A failure leaves exactly what landing them one by one would have left:
// the files before it land, none after it does, and the first failure in
// handing order is the one reported.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/os/failure.h"
#include "core/os/failure_cause.h"

namespace korvan {

class LandingLog {
 public:
  // A finished file: written as `part` beside `dest`, or as `dest` itself
  // when `part` is empty.
  struct Landing {
    std::wstring part, dest;
    const std::wstring& written() const { return part.empty() ? dest : part; }
  };
  // Moves a file into place; false with the failure (its cause with it).
  // Runs outside the log's lock, on whichever thread finds the file next in
  // line.
  using Move = std::function<bool(const Landing& file, Failure* error)>;

  explicit LandingLog(Move move) : move_(std::move(move)) {}

  // The next file's place in handing order.
  uint64_t hand();

  // Room on the volume for files written beside what they replace: each
  // holds its bytes there until its move. Unlimited unless set, before any
  // file is handed over.
  void limitRoom(uint64_t bytes) { room_ = bytes; }
  // Waits until `bytes` more fit the room, or every file before `seq` has
  // landed (the next in line always goes: the plan counted room for one),
  // then holds them until `seq` lands or fails. False when a file before it
  // failed: `seq` will never land. Holding again for `seq` holds nothing
  // more.
  bool reserveRoom(uint64_t seq, uint64_t bytes);
  // True when a file handed before `seq` failed: `seq` will never land.
  bool failedBefore(uint64_t seq) const;
  bool failed() const;
  // How many files have landed: every seq below it is in place.
  uint64_t landed() const;

  // The file at `seq` is finished. It lands now, with the finished ones
  // after it, when every earlier file has; otherwise it waits for the
  // thread that lands the last of those. Returns what must be deleted:
  // files that will never land (a move's failure included).
  std::vector<std::wstring> ready(uint64_t seq, Landing file);
  // The file at `seq` failed with `error` (what it wrote is deleted by the
  // caller). Returns the finished later files to delete.
  std::vector<std::wstring> fail(uint64_t seq, Failure error);
  // The file at `seq` was given up: an earlier one failed.
  void skip(uint64_t seq);

  // Waits until every file before `seq` has landed (true) or one of them
  // has failed (false): `seq` is next in line, or never will be.
  bool waitForTurn(uint64_t seq);

  // Waits until every file handed over has landed, failed or been given up;
  // false with the first failure in handing order.
  bool wait(Failure* errorOut);

 private:
  static constexpr uint64_t kNone = ~uint64_t{0};
  // With the lock held.
  void failLocked(uint64_t seq, Failure error, std::vector<std::wstring>* discard);
  void settleLocked();
  void releaseLocked(uint64_t seq);

  const Move move_;
  mutable std::mutex mutex_;
  // Told of every landing and failure, and when all have settled.
  std::condition_variable settled_;
  uint64_t handed_ = 0;       // files handed so far; the next one's seq
  uint64_t done_ = 0;         // landed, failed or given up
  uint64_t nextLanding_ = 0;  // the seq whose move comes next
  // Finished, waiting for earlier files, by seq.
  std::map<uint64_t, Landing> ready_;
  bool moving_ = false;  // one thread at a time moves files into place
  uint64_t failedSeq_ = kNone;
  Failure error_;
  uint64_t room_ = kNone;
  uint64_t reservedBytes_ = 0;
  std::map<uint64_t, uint64_t> reserved_;  // by seq
};

}  // namespace korvan
