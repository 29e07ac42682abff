// The writers' two pieces alone: the hand-over queue's byte budget, and the
// landing log's order. Both are driven by hand here; the extraction tests
// drive them through real files.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/zip/handover_queue.h"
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

  template <typename Wait>
  explicit Waiter(Wait wait) : thread([this, wait] {
      started = true;
      result = wait();
      sawRelease = released.load();
      returned = true;
    }) {}
  void waitUntilStarted() {
    while (!started) std::this_thread::yield();
    std::this_thread::yield();
  }
};

TEST(ZipWritersQueue, TheByteBudgetAdmitsBlocksAndUnblocks) {
  struct Case {
    const char* what;
    size_t charged, request;
    bool fitsNow;
  };
  const Case cases[] = {
      {"one item always fits, however large", 0, 5000, true},
      {"up to the budget exactly", 600, 400, true},
      {"a byte over waits for a release", 600, 401, false},
      {"a full queue admits nothing more", 1000, 0, true},
      {"a full queue makes the smallest item wait", 1000, 1, false},
      {"an over-budget item waits until the queue is empty", 1, 5000, false},
  };
  for (const Case& c : cases) {
    HandoverQueue<int> queue(1000);
    if (c.charged) {
      ASSERT_TRUE(queue.charge(c.charged)) << c.what;
    }
    if (c.fitsNow) {
      EXPECT_TRUE(queue.waitForRoom(c.request)) << c.what;
      EXPECT_TRUE(queue.charge(c.request)) << c.what;
      continue;
    }
    Waiter waiter([&] { return queue.charge(c.request); });
    waiter.waitUntilStarted();
    EXPECT_FALSE(waiter.returned) << c.what;
    waiter.released = true;
    queue.release(c.charged);
    waiter.thread.join();
    EXPECT_TRUE(waiter.result) << c.what;
    EXPECT_TRUE(waiter.sawRelease) << c.what;
  }
}

TEST(ZipWritersQueue, RefusedAfterAFailureWaitingEndsAndNothingIsLetIn) {
  HandoverQueue<int> queue(100);
  ASSERT_TRUE(queue.charge(100));
  Waiter charging([&] { return queue.charge(10); });
  Waiter taking([&] { return queue.waitForRoom(10); });
  charging.waitUntilStarted();
  taking.waitUntilStarted();
  charging.released = taking.released = true;
  queue.refuse();
  charging.thread.join();
  taking.thread.join();
  EXPECT_FALSE(charging.result);
  EXPECT_FALSE(taking.result);
  // Even with room to spare.
  queue.release(100);
  EXPECT_FALSE(queue.charge(1));
  EXPECT_FALSE(queue.waitForRoom(0));
}

TEST(ZipWritersQueue, ItemsComeOutInHandingOrderUntilClosed) {
  HandoverQueue<std::string> queue(100);
  std::vector<std::string> got;
  std::thread reader([&] {
    std::string item;
    while (queue.pop(&item)) got.push_back(item);
  });
  for (const char* item : {"a", "b", "c"}) queue.push(item);
  queue.close();
  reader.join();
  EXPECT_EQ(got, (std::vector<std::string>{"a", "b", "c"}));
}

// One file per seq: "f<seq>" written as "f<seq>.part".
LandingLog::Landing fileOf(uint64_t seq) {
  const std::wstring dest = L"f" + std::to_wstring(seq);
  return {dest + L".part", dest};
}

TEST(ZipWritersLandingLog, FilesLandInHandingOrderWhateverOrderTheyFinishIn) {
  struct Case {
    std::vector<uint64_t> finished;                    // seqs, in finishing order
    std::vector<std::vector<std::wstring>> landedNow;  // landed by each ready()
  };
  const Case cases[] = {
      {{0, 1, 2}, {{L"f0"}, {L"f1"}, {L"f2"}}},
      {{2, 1, 0}, {{}, {}, {L"f0", L"f1", L"f2"}}},
      {{1, 0, 3, 2}, {{}, {L"f0", L"f1"}, {}, {L"f2", L"f3"}}},
  };
  for (const Case& c : cases) {
    std::vector<std::wstring> landed;
    LandingLog log([&](const LandingLog::Landing& f, std::wstring*) {
      landed.push_back(f.dest);
      return true;
    });
    for (size_t i = 0; i < c.finished.size(); ++i) EXPECT_EQ(log.hand(), i);
    for (size_t i = 0; i < c.finished.size(); ++i) {
      landed.clear();
      EXPECT_TRUE(log.ready(c.finished[i], fileOf(c.finished[i])).empty());
      EXPECT_EQ(landed, c.landedNow[i]) << "after seq " << c.finished[i];
    }
    std::wstring error = L"(untouched)";
    EXPECT_TRUE(log.wait(&error));
    EXPECT_EQ(error, L"(untouched)");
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
    LandingLog log([&](const LandingLog::Landing& f, std::wstring* error) {
      if (f.dest == L"f" + std::to_wstring(c.failingMove)) {
        *error = L"moves: " + f.dest;
        return false;
      }
      landed.push_back(f.dest);
      return true;
    });
    for (int i = 0; i < 4; ++i) log.hand();
    for (const Event& e : c.events) {
      std::vector<std::wstring> discard;
      if (e.kind == Ready) discard = log.ready(e.seq, fileOf(e.seq));
      if (e.kind == Fail) discard = log.fail(e.seq, L"fails: f" + std::to_wstring(e.seq));
      if (e.kind == Skip) {
        EXPECT_TRUE(log.failedBefore(e.seq)) << c.what;
        log.skip(e.seq);
      }
      EXPECT_EQ(std::set<std::wstring>(discard.begin(), discard.end()),
                std::set<std::wstring>(e.discard.begin(), e.discard.end()))
          << c.what << ", seq " << e.seq;
    }
    EXPECT_TRUE(log.failed()) << c.what;
    EXPECT_EQ(landed, c.landed) << c.what;
    std::wstring error;
    EXPECT_FALSE(log.wait(&error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

}  // namespace
}  // namespace korvan
