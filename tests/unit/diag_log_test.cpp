// The diagnostics log on real files: a new log each start with the previous
// one kept, its size bound, whole lines from many threads, and a log that
// cannot be written costing nothing.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "core/os/diag_log.h"
#include "core/os/failure_cause.h"
#include "core/os/file.h"
#include "tests/support/temp_dir.h"

namespace korvan {
namespace {

// getline splits on '\n' and adds no empty element after a final newline, so the size equals the
// number of lines written.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// The stamp is 24 characters plus a space. That is why every test strips the first 25 characters
// with substr(25).
const std::regex kStamped(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z .*)");

// Each test gets its own temporary folder. TearDown stops the log so that a log left running by
// one test does not carry into the next.
class DiagLogTest : public ::testing::Test {
 protected:
  void TearDown() override { stopDiagLog(); }
  std::wstring folder() const { return dir.wide() + kPathSeparator; }
  std::string current() const { return test::readBytes(dir.file("Korvan_Install.log")); }
  test::TempDir dir;
};

// The existing log becomes the .1 file and the old .1 content is gone, so only one previous run is
// kept.
TEST_F(DiagLogTest, EachStartKeepsThePreviousLog) {
  test::writeBytes(dir.file("Korvan_Install.log"), "run before\n");
  test::writeBytes(dir.file("Korvan_Install.1.log"), "run before that\n");
  startDiagLog(folder());
  diagLog({"first line"});
  // The wide pieces are written as UTF-8, and the CR LF inside the text becomes two spaces, so the
  // entry stays on one line.
  diagLog({L"wide: ", L"ação\r\nsecond half"});
  EXPECT_EQ(test::readBytes(dir.file("Korvan_Install.1.log")), "run before\n");
  const auto got = lines(current());
  ASSERT_EQ(got.size(), 2u) << current();
  for (const auto& line : got) EXPECT_TRUE(std::regex_match(line, kStamped)) << line;
  EXPECT_EQ(got[0].substr(25), "first line");
  EXPECT_EQ(got[1].substr(25), "wide: ação  second half") << "one line, whatever the text holds";

  // A second start in the same process rotates again, so the .1 file now holds this test's two
  // earlier lines.
  startDiagLog(folder());
  diagLog({"next run"});
  EXPECT_EQ(lines(test::readBytes(dir.file("Korvan_Install.1.log"))).size(), 2u);
  ASSERT_EQ(lines(current()).size(), 1u);
  EXPECT_EQ(lines(current())[0].substr(25), "next run");
}

// Each filler line is 87 or 88 bytes (stamp, 60 x's, the index, a newline), so only a few dozen
// fit before the closing marker line.
TEST_F(DiagLogTest, StopsAtItsLimitWithOneLastLine) {
  constexpr uint64_t kLimit = 4096;
  startDiagLog(folder(), kLimit);
  const std::string filler(60, 'x');
  for (int i = 0; i < 200; ++i) diagLog({filler, int64_t{i}});
  const std::string text = current();
  EXPECT_LE(text.size(), kLimit);
  EXPECT_GT(text.size(), kLimit - 200) << "the room is used";
  const auto got = lines(text);
  ASSERT_GE(got.size(), 2u);
  EXPECT_EQ(got.back().substr(25), "log limit reached");
  for (size_t i = 0; i + 1 < got.size(); ++i) EXPECT_EQ(got[i].substr(25), filler + std::to_string(i));
  // Once the limit is reached, further writes are dropped and the file stays byte for byte the
  // same.
  diagLog({"after the limit"});
  EXPECT_EQ(current(), text);
}

// 4 threads × 200 lines must give exactly 800 lines, each matching the full pattern, so no two
// writes were interleaved inside one line.
TEST_F(DiagLogTest, LinesFromManyThreadsStayWhole) {
  startDiagLog(folder());
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < 200; ++i) diagLog({"thread ", int64_t{t}, " line ", int64_t{i}});
    });
  for (auto& t : threads) t.join();
  const auto got = lines(current());
  ASSERT_EQ(got.size(), 800u);
  const std::regex whole(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z thread \d line \d+)");
  for (const auto& line : got) EXPECT_TRUE(std::regex_match(line, whole)) << line;
}

// Starting the log in a missing folder must neither create that folder nor replace the failure
// cause already noted.
TEST_F(DiagLogTest, ALogThatCannotBeWrittenCostsNothing) {
  const FailureCause noted{FailureKind::DiskFull, "errno", 28};
  noteFailureCause(noted);
  startDiagLog(dir.file("no-such-folder") + kPathSeparator);
  diagLog({"nowhere to go"});
  EXPECT_FALSE(test::exists(dir.file("no-such-folder")));
  const FailureCause kept = lastFailureCause();
  EXPECT_EQ(kept.kind, noted.kind);
  EXPECT_EQ(kept.code, noted.code);
  clearFailureCause();
}

// Hex values always get "0x" and eight digits, even for zero. Signed values print in decimal down
// to INT64_MIN, and wide text comes out as UTF-8.
TEST(DiagLogText, NumbersAndCodes) {
  const auto text = [](const DiagText& piece) {
    std::string line;
    piece.appendTo(line);
    return line;
  };
  EXPECT_EQ(text(DiagText::hex(0x80070002u)), "0x80070002");
  EXPECT_EQ(text(DiagText::hex(0)), "0x00000000");
  EXPECT_EQ(text(int64_t{-2147024894}), "-2147024894");
  EXPECT_EQ(text(INT64_MIN), "-9223372036854775808");
  EXPECT_EQ(text(L"ação"), "ação");
}

}  // namespace
}  // namespace korvan
