// The test program's main: GoogleTest with a watchdog. A test that runs past
// its limit is named and the program ends at once, so a hang fails the run
// instead of stalling it.
//   KORVAN_TEST_TIMEOUT  seconds per test (120 by default; 0: no limit, for
//                        a debugger)
//   KORVAN_WATCHDOG_SELF_TEST  adds Watchdog.HangingTestIsStopped, a test
//                        that never ends, for scripts/test to see it stopped
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

// Neither a test failure (1) nor coreutils' timeout (124): scripts/test
// tells the three apart.
constexpr int kTimeoutExitCode = 3;

[[noreturn]] void endNow() {
  std::fflush(nullptr);
#ifdef _WIN32
  // ExitProcess would run DLL detach code, which a hung thread may block.
  TerminateProcess(GetCurrentProcess(), kTimeoutExitCode);
#endif
  std::_Exit(kTimeoutExitCode);
}

class Watchdog : public ::testing::EmptyTestEventListener {
 public:
  explicit Watchdog(std::chrono::seconds limit) : limit_(limit), thread_([this] { watch(); }) {}
  ~Watchdog() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }

  void OnTestStart(const ::testing::TestInfo& test) override {
    std::lock_guard<std::mutex> lock(mutex_);
    name_ = std::string(test.test_suite_name()) + "." + test.name();
    deadline_ = Clock::now() + limit_;
    running_ = true;
    wake_.notify_all();
  }

  void OnTestEnd(const ::testing::TestInfo&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    running_ = false;
    wake_.notify_all();
  }

 private:
  using Clock = std::chrono::steady_clock;

  void watch() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
      if (running_ && Clock::now() >= deadline_) {
        std::fprintf(stderr, "\nTIMEOUT: %s after %lld s\n", name_.c_str(),
                     static_cast<long long>(limit_.count()));
        endNow();
      }
      if (running_)
        wake_.wait_until(lock, deadline_);
      else
        wake_.wait(lock);
    }
  }

  const std::chrono::seconds limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false, running_ = false;
  std::string name_;
  Clock::time_point deadline_;
  std::thread thread_;  // last: starts once the members it reads exist
};

class HangingTest : public ::testing::Test {
  void TestBody() override {
    for (;;) std::this_thread::sleep_for(std::chrono::seconds(1));
  }
};

long long limitSeconds() {
  const char* text = std::getenv("KORVAN_TEST_TIMEOUT");
  if (!text || !*text) return 120;
  char* end = nullptr;
  const long long value = std::strtoll(text, &end, 10);
  if (*end || value < 0) {
    std::fprintf(stderr, "KORVAN_TEST_TIMEOUT='%s' is not a number of seconds\n", text);
    std::exit(2);
  }
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (std::getenv("KORVAN_WATCHDOG_SELF_TEST")) {
    ::testing::RegisterTest("Watchdog", "HangingTestIsStopped", nullptr, nullptr, __FILE__, __LINE__,
                            []() -> ::testing::Test* { return new HangingTest; });
  }
  const long long limit = limitSeconds();
  auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
  Watchdog* watchdog = limit > 0 ? new Watchdog(std::chrono::seconds(limit)) : nullptr;
  if (watchdog) listeners.Append(watchdog);
  const int result = RUN_ALL_TESTS();
  if (watchdog) delete listeners.Release(watchdog);
  return result;
}
