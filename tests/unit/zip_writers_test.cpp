// The workers' two pieces alone: the byte budget of what is held in memory,
// and the landing log's order. Both are driven by hand here; the extraction tests
// drive them through real files.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/zip/byte_budget.h"
#include "core/zip/landing_log.h"

namespace korvan {
namespace {

// Runs `wait` on a thread while this one lets go of `held` bytes: the
// waiter must not pass before the release (what it saw is returned) and
// must pass after it.
struct Waiter {
  std::atomic<bool> started{false}, released{false}, returned{false};
  bool result = false, sawRelease = false;
  std::thread thread;

  // The waiter thread starts here, so every field it touches is declared above `thread` and is
  // ready before the lambda runs.
  template <typename Wait>
  explicit Waiter(Wait wait) : thread([this, wait] {
      started = true;
      result = wait();
      // The main thread sets `released` before calling release. A charge that passed only after
      // the release therefore reads true here.
      sawRelease = released.load();
      returned = true;
    }) {}
  void waitUntilStarted() {
    while (!started) std::this_thread::yield();
    // The extra yield gives the waiter a turn to reach the charge and block before the caller
    // checks `returned`.
    std::this_thread::yield();
  }
};

TEST(ZipWritersBudget, TheByteBudgetAdmitsBlocksAndUnblocks) {
  struct Case {
    const char* what;
    size_t charged, request;
    bool fitsNow;
  };
  // The budget is 1000 in every case. 600 + 400 = 1000 fits, and 600 + 401 = 1001 waits. 5000 with
  // nothing held fits, but with 1 held it waits until the held count is 0.
  const Case cases[] = {
      {"one entry always fits, however large", 0, 5000, true},
      {"up to the budget exactly", 600, 400, true},
      {"a byte over waits for a release", 600, 401, false},
      {"a full budget admits nothing more", 1000, 0, true},
      {"a full budget makes the smallest entry wait", 1000, 1, false},
      {"an over-budget entry waits until nothing is held", 1, 5000, false},
  };
  for (const Case& c : cases) {
    uint64_t largest = 0;
    // The callback gets the held total after each change. Keeping its peak lets the fitting cases
    // check that the total held reached `charged + request`.
    ByteBudget budget(1000, [&](uint64_t held) { largest = std::max(largest, held); });
    // Nothing is charged when `charged` is 0, so the first case starts from an empty budget.
    if (c.charged) budget.charge(c.charged);
    if (c.fitsNow) {
      budget.charge(c.request);
      EXPECT_EQ(largest, c.charged + c.request) << c.what;
      continue;
    }
    Waiter waiter([&] {
      budget.charge(c.request);
      return true;
    });
    waiter.waitUntilStarted();
    EXPECT_FALSE(waiter.returned) << c.what;
    waiter.released = true;
    // Releasing everything charged brings the held total to 0. That admits even the 5000-byte
    // request.
    budget.release(c.charged);
    waiter.thread.join();
    EXPECT_TRUE(waiter.result) << c.what;
    EXPECT_TRUE(waiter.sawRelease) << c.what;
  }
}

// One file per seq: "f<seq>" written as "f<seq>.part".
LandingLog::Landing fileOf(uint64_t seq) {
  // For example, seq 3 gives `{L"f3.part", L"f3"}`: the file is written at the first path and
  // moved to the second.
  const std::wstring dest = L"f" + std::to_wstring(seq);
  return {dest + L".part", dest};
}

TEST(ZipWritersLandingLog, FilesLandInHandingOrderWhateverOrderTheyFinishIn) {
  struct Case {
    std::vector<uint64_t> finished;                    // seqs, in finishing order
    std::vector<std::vector<std::wstring>> landedNow;  // landed by each ready()
  };
  // In the third case, 1 waits for 0, and `ready(0)` then lands f0 and f1. 3 waits for 2, and
  // `ready(2)` lands f2 and f3.
  const Case cases[] = {
      {{0, 1, 2}, {{L"f0"}, {L"f1"}, {L"f2"}}},
      {{2, 1, 0}, {{}, {}, {L"f0", L"f1", L"f2"}}},
      {{1, 0, 3, 2}, {{}, {L"f0", L"f1"}, {}, {L"f2", L"f3"}}},
  };
  for (const Case& c : cases) {
    std::vector<std::wstring> landed;
    LandingLog log([&](const LandingLog::Landing& f, Failure*) {
      landed.push_back(f.dest);
      return true;
    });
    // `hand` gives out seqs 0, 1, 2… in call order. Every seq is handed before any is made ready.
    for (size_t i = 0; i < c.finished.size(); ++i) EXPECT_EQ(log.hand(), i);
    for (size_t i = 0; i < c.finished.size(); ++i) {
      landed.clear();
      // With no failure, `ready` asks for nothing to be discarded.
      EXPECT_TRUE(log.ready(c.finished[i], fileOf(c.finished[i])).empty());
      EXPECT_EQ(landed, c.landedNow[i]) << "after seq " << c.finished[i];
    }
    // On success, `wait` returns true and leaves the failure it is given as it was.
    Failure error = Message::plain(L"(untouched)");
    EXPECT_TRUE(log.wait(&error));
    EXPECT_EQ(error.text(), L"(untouched)");
  }
}

TEST(ZipWritersLandingLog, AfterAFailureTheFirstInHandingOrderIsReportedAndLaterFilesDiscarded) {
  enum Kind { Ready, Fail, Skip };
  struct Event {
    Kind kind;
    uint64_t seq;
    std::vector<std::wstring> discard;  // what this event says to delete
  };
  struct Case {
    const char* what;
    std::vector<Event> events;  // over seqs 0..3
    std::vector<std::wstring> landed;
    std::wstring error;
    int failingMove = -1;  // the seq whose move fails
  };
  // In the first case, failing 2 discards the already-ready f3.part. f0 and f1 still land once 0
  // arrives. In the second, failing 1 replaces the reported failure on 2, and a later `ready(3)`
  // is discarded at once.
  const Case cases[] = {
      {"earlier files still land after a later failure",
       {{Ready, 3, {}}, {Ready, 1, {}}, {Fail, 2, {L"f3.part"}}, {Ready, 0, {}}},
       {L"f0", L"f1"},
       L"fails: f2"},
      {"a later failure does not replace an earlier one",
       {{Fail, 2, {}}, {Fail, 1, {}}, {Ready, 3, {L"f3.part"}}, {Ready, 0, {}}},
       {L"f0"},
       L"fails: f1"},
      {"an earlier failure found last is still the one reported",
       {{Ready, 2, {}}, {Ready, 3, {}}, {Fail, 0, {L"f2.part", L"f3.part"}}, {Skip, 1, {}}},
       {},
       L"fails: f0"},
      {"a move that fails stops the files after it",
       {{Ready, 3, {}}, {Ready, 2, {}}, {Ready, 1, {}}, {Ready, 0, {L"f3.part"}}},
       {L"f0", L"f1"},
       L"moves: f2",
       2},
  };
  for (const Case& c : cases) {
    std::vector<std::wstring> landed;
    LandingLog log([&](const LandingLog::Landing& f, Failure* error) {
      // `failingMove` is -1 by default, which names no file, so every move succeeds.
      if (f.dest == L"f" + std::to_wstring(c.failingMove)) {
        *error = Message::plain(L"moves: " + f.dest);
        return false;
      }
      landed.push_back(f.dest);
      return true;
    });
    // Four seqs are handed, 0 to 3, matching what the events use.
    for (int i = 0; i < 4; ++i) log.hand();
    for (const Event& e : c.events) {
      std::vector<std::wstring> discard;
      if (e.kind == Ready) discard = log.ready(e.seq, fileOf(e.seq));
      if (e.kind == Fail)
        discard = log.fail(e.seq, Message::plain(L"fails: f" + std::to_wstring(e.seq)));
      if (e.kind == Skip) {
        EXPECT_TRUE(log.failedBefore(e.seq)) << c.what;
        // Here seq 1 comes after the failure at 0, so it is skipped rather than made ready or
        // failed.
        log.skip(e.seq);
      }
      // The comparison uses sets because the order of the discarded paths does not matter.
      EXPECT_EQ(std::set<std::wstring>(discard.begin(), discard.end()),
                std::set<std::wstring>(e.discard.begin(), e.discard.end()))
          << c.what << ", seq " << e.seq;
    }
    EXPECT_TRUE(log.failed()) << c.what;
    EXPECT_EQ(landed, c.landed) << c.what;
    // After any failure, `wait` returns false and fills in the failure first in handing order.
    Failure error;
    EXPECT_FALSE(log.wait(&error)) << c.what;
    EXPECT_EQ(error.text(), c.error) << c.what;
  }
}

}  // namespace
}  // namespace korvan
