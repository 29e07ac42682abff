// Speed and time left from samples: steady when the transfer is, settled
// within the window after a change, silent until there is data to go on.
#include "transfer_rate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "core/os/text.h"

namespace korvan {
namespace {

constexpr double kMB = 1024 * 1024;

// A transfer as the job sees it: bytes in 16 KiB blocks (what curl hands
// over) at uneven moments (10 to 190 ms apart), so every sample's own speed
// is off, while the speed over any second is the one asked for — or wobbles
// around it by `wobble` (a share of it) over 4 s, as real networks do.
struct Transfer {
  TransferRate rate;
  double t = 100;  // any start
  double exact = 0;
  uint64_t total = 0;
  uint32_t noise = 7;
  double wobble = 0;
  struct Seen {
    double t;
    TransferEstimate e;
    std::optional<double> raw;
    double trueLeft;  // at the speed being run
  };
  std::vector<Seen> seen;

  explicit Transfer(uint64_t totalBytes) : total(totalBytes) {}

  double nextGap() {
    noise = noise * 1103515245u + 12345u;
    return 0.01 + (noise >> 16) % 181 / 1000.0;
  }
  // `bytesPerSecond` for `seconds`; 0 is a stall whose samples bring no byte.
  void run(double seconds, double bytesPerSecond) {
    for (const double end = t + seconds; t < end;) {
      const double gap = nextGap();
      t += gap;
      exact += gap * bytesPerSecond * (1 + wobble * std::sin(t * 3.14159265 / 2));
      const uint64_t done = std::min<uint64_t>(static_cast<uint64_t>(exact) / 16384 * 16384, total);
      const TransferEstimate e = rate.update(t, done, total);
      const double trueLeft = bytesPerSecond > 0 ? (total - done) / bytesPerSecond : 0;
      seen.push_back({t, e, rate.rawSecondsLeft(), trueLeft});
    }
  }
  const Seen& last() const { return seen.back(); }
};

TEST(TransferRate, NothingBeforeTwoSecondsOfData) {
  Transfer x(1000 * kMB);
  x.run(1.9, 4 * kMB);
  for (const auto& s : x.seen) {
    EXPECT_FALSE(s.e.bytesPerSecond) << s.t;
    EXPECT_FALSE(s.e.secondsLeft) << s.t;
  }
  x.run(0.4, 4 * kMB);
  ASSERT_TRUE(x.last().e.bytesPerSecond);
  ASSERT_TRUE(x.last().e.secondsLeft);
  // Corrected for its start: the first estimate is not pulled towards zero.
  EXPECT_NEAR(*x.last().e.bytesPerSecond, 4 * kMB, 0.1 * 4 * kMB);

  // A transfer that starts over (fewer bytes done) waits for new data again.
  x.rate.update(x.t + 0.1, 0, x.total);
  EXPECT_FALSE(x.rate.estimate().bytesPerSecond);
  EXPECT_FALSE(x.rate.estimate().secondsLeft);

  // Resumed at a later byte: what was already there is no speed.
  TransferRate resumed;
  for (int i = 0; i <= 20; ++i) resumed.update(i * 0.1, 900 * kMB + i * 0.1 * kMB, 1000 * kMB);
  ASSERT_TRUE(resumed.estimate().bytesPerSecond);
  EXPECT_NEAR(*resumed.estimate().bytesPerSecond, kMB, 1);
  EXPECT_EQ(resumed.estimate().secondsLeft, 120u);  // 98 s: about 2 min

  // Without a total there is a speed and no time left.
  TransferRate unknown;
  for (int i = 0; i <= 30; ++i) unknown.update(i * 0.1, i * 100000, 0);
  EXPECT_TRUE(unknown.estimate().bytesPerSecond);
  EXPECT_FALSE(unknown.estimate().secondsLeft);

  // A crawl whose end is months away: a speed, and no time left worth saying.
  TransferRate crawl;
  for (int i = 0; i <= 30; ++i) crawl.update(i * 0.1, i * 10, 1000 * kMB);
  EXPECT_TRUE(crawl.estimate().bytesPerSecond);
  EXPECT_FALSE(crawl.estimate().secondsLeft);
}

// A steady transfer: the speed holds sample after sample (within 5 %, and
// half the network's own wobble), the time left only counts down and stays
// within one rounding step of the truth (and that share of wobble).
TEST(TransferRate, SteadyTransferGivesSteadyEstimates) {
  struct Case {
    double bytesPerSecond;
    double totalMB;
    double wobble;
  };
  // About 40 s, 7 min, 50 min and 5 h left at the start.
  const Case cases[] = {{10 * kMB, 400, 0},     {2 * kMB, 840, 0},     {1.5 * kMB, 4500, 0},
                        {0.5 * kMB, 9000, 0},   {10 * kMB, 400, 0.2},  {2 * kMB, 840, 0.2},
                        {1.5 * kMB, 4500, 0.2}, {0.5 * kMB, 9000, 0.2}};
  for (const auto& c : cases) {
    Transfer x(static_cast<uint64_t>(c.totalMB * kMB));
    x.wobble = c.wobble;
    x.run(120, c.bytesPerSecond);
    std::optional<uint64_t> previous;
    for (const auto& s : x.seen) {
      if (s.t < 103) continue;  // warm-up, and the average's first second
      if (s.trueLeft <= 0) break;
      ASSERT_TRUE(s.e.bytesPerSecond && s.e.secondsLeft) << c.bytesPerSecond << " at " << s.t;
      EXPECT_NEAR(*s.e.bytesPerSecond, c.bytesPerSecond, (0.05 + c.wobble / 2) * c.bytesPerSecond)
          << s.t;
      EXPECT_LE(std::abs(static_cast<double>(*s.e.secondsLeft) - s.trueLeft),
                static_cast<double>(timeLeftStep(s.trueLeft)) + c.wobble / 2 * s.trueLeft)
          << c.bytesPerSecond << " at " << s.t << ": shows " << *s.e.secondsLeft << ", "
          << s.trueLeft << " left";
      if (previous) {
        EXPECT_LE(*s.e.secondsLeft, *previous) << c.bytesPerSecond << " went back up at " << s.t;
      }
      previous = s.e.secondsLeft;
    }
  }
}

// What is left of a change of speed once the window has passed is under 5 %
// of the change (plus the blocks' own noise). A stall shows as no time left,
// which comes back once bytes have flowed again for the warm-up.
TEST(TransferRate, ChangesSettleWithinTheWindow) {
  struct Case {
    const char* what;
    double before, after;
  };
  const Case cases[] = {
      {"burst", 1 * kMB, 8 * kMB},
      {"drop", 8 * kMB, 1 * kMB},
      {"slight slowdown", 4 * kMB, 3 * kMB},
  };
  const auto settled = [](double before, double after) {
    return 0.05 * std::abs(after - before) + 0.01 * after;
  };
  for (const auto& c : cases) {
    Transfer x(100000 * kMB);
    x.run(10, c.before);
    x.run(kRateWindowSeconds, c.after);
    EXPECT_NEAR(*x.last().e.bytesPerSecond, c.after, settled(c.before, c.after)) << c.what;
    // Two windows on, the time left is right within 5 %.
    x.run(kRateWindowSeconds, c.after);
    ASSERT_TRUE(x.last().raw) << c.what;
    EXPECT_NEAR(*x.last().raw, x.last().trueLeft, 0.05 * x.last().trueLeft) << c.what;
  }

  // A stall as long as the window, and one just past the stall's threshold.
  for (const double stall : {kRateWindowSeconds, kRateStallSeconds + 0.5}) {
    Transfer x(100000 * kMB);
    x.run(10, 4 * kMB);
    const size_t stallStart = x.seen.size();
    x.run(stall, 0);
    for (size_t i = stallStart; i < x.seen.size(); ++i) {
      const auto& s = x.seen[i];
      if (s.t - x.seen[stallStart].t >= kRateStallSeconds) {
        EXPECT_FALSE(s.e.secondsLeft) << "stalled " << stall << " s, at " << s.t;
      }
    }
    if (stall >= kRateWindowSeconds) {
      EXPECT_LT(*x.last().e.bytesPerSecond, settled(4 * kMB, 0));
    }

    const double resumed = x.t;
    const size_t flowStart = x.seen.size();
    x.run(kRateWindowSeconds, 4 * kMB);
    for (size_t i = flowStart; i < x.seen.size(); ++i) {
      const auto& s = x.seen[i];
      if (s.t - resumed < kRateWarmUpSeconds - 0.2) {
        EXPECT_FALSE(s.e.secondsLeft) << "after a stall of " << stall << " s, at " << s.t;
      } else if (s.t - resumed > kRateWarmUpSeconds + 0.5) {
        EXPECT_TRUE(s.e.secondsLeft) << "after a stall of " << stall << " s, at " << s.t;
      }
    }
    EXPECT_NEAR(*x.last().e.bytesPerSecond, 4 * kMB, settled(0, 4 * kMB)) << stall;
  }
}

// Samples at one moment, or out of order: the same estimates as one sample
// per moment with its last count; no byte lost or counted twice, no time made up.
TEST(TransferRate, OddSamplesKeepTheCount) {
  TransferRate odd, plain;
  uint32_t noise = 3;
  uint64_t done = 0;
  for (int i = 0; i <= 40; ++i) {
    const double t = i * 0.1;
    noise = noise * 1103515245u + 12345u;
    const uint64_t half = done + (noise >> 16) % 50000;
    done = half + (noise >> 8) % 70000;
    odd.update(t, half, 10 * kMB);
    odd.update(t, done, 10 * kMB);
    odd.update(t - 0.05, done + 5000, 10 * kMB);  // late: ignored
    plain.update(t, done, 10 * kMB);
    ASSERT_EQ(odd.estimate().bytesPerSecond.has_value(),
              plain.estimate().bytesPerSecond.has_value())
        << t;
    if (plain.estimate().bytesPerSecond) {
      EXPECT_NEAR(*odd.estimate().bytesPerSecond, *plain.estimate().bytesPerSecond, 1e-6) << t;
      EXPECT_EQ(odd.estimate().secondsLeft, plain.estimate().secondsLeft) << t;
    }
  }
  EXPECT_TRUE(plain.estimate().secondsLeft);
}

TEST(TransferRate, RoundingAsPeopleReadIt) {
  struct Case {
    double seconds;
    uint64_t rounded;
    const wchar_t* text;
  };
  const Case cases[] = {
      {0, 0, L"poucos segundos restantes"},
      {4.9, 0, L"poucos segundos restantes"},
      {5, 10, L"cerca de 10 s restantes"},
      {34, 30, L"cerca de 30 s restantes"},
      {54.9, 50, L"cerca de 50 s restantes"},
      {55, 60, L"cerca de 1 min restante"},
      {89, 60, L"cerca de 1 min restante"},
      {90, 120, L"cerca de 2 min restantes"},
      {569, 540, L"cerca de 9 min restantes"},
      {570, 600, L"cerca de 10 min restantes"},
      {749, 600, L"cerca de 10 min restantes"},
      {750, 900, L"cerca de 15 min restantes"},
      {3449, 3300, L"cerca de 55 min restantes"},
      {3450, 3600, L"cerca de 1 h restante"},
      {4049, 3600, L"cerca de 1 h restante"},
      {4050, 4500, L"cerca de 1 h 15 min restantes"},
      {10349, 9900, L"cerca de 2 h 45 min restantes"},
      {10350, 10800, L"cerca de 3 h restantes"},
      {16300, 16200, L"cerca de 4 h 30 min restantes"},
      {17099, 16200, L"cerca de 4 h 30 min restantes"},
      {17100, 18000, L"cerca de 5 h restantes"},
      {30000, 28800, L"cerca de 8 h restantes"},
      {199000, 198000, L"cerca de 55 h restantes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(roundTimeLeft(c.seconds), c.rounded) << c.seconds;
    EXPECT_EQ(wideToUtf8(transferText({std::nullopt, c.rounded})), wideToUtf8(c.text)) << c.seconds;
  }
  // Rounding never goes down as the time grows.
  for (double s = 0, before = 0; s < 50000; s += 0.5) {
    const double now = static_cast<double>(roundTimeLeft(s));
    ASSERT_GE(now, before) << s;
    before = now;
  }
}

// What is shown next, from the estimate and what is shown now.
TEST(TransferRate, ShownTimeLeftHoldsAgainstWobbles) {
  struct Case {
    double seconds;
    std::optional<uint64_t> shown;
    uint64_t next;
  };
  const Case cases[] = {
      {100, std::nullopt, 120},  // first estimate: rounded
      {145, 180, 180},           // rounds to 2 min, but not a quarter step past 150 s
      {130, 180, 120},           // a quarter step past: down
      {160, 120, 120},           // rounds to 3 min: a wobble, held
      {209, 120, 120},
      {210, 120, 240},  // a step and a half above: slowed down for real
      {300, 120, 300},
      {20, 180, 20},  // a burst: straight down
      {4, 10, 10},    // near the end
      {2, 10, 0},
      {3100, 3300, 3300},  // rounds to 50 min; 55 min stays until 51:15
      {3070, 3300, 3000},
      {3550, 3300, 3300},  // rounds to 1 h: held
      {4399, 3300, 3300},  // up takes a third more than shown
      {4400, 3300, 4500},
  };
  for (const auto& c : cases)
    EXPECT_EQ(steadyTimeLeft(c.seconds, c.shown), c.next)
        << c.seconds << " after " << c.shown.value_or(-1);
}

TEST(TransferRate, ClassicWindowLine) {
  struct Case {
    TransferEstimate e;
    const wchar_t* text;
  };
  const Case cases[] = {
      {{}, L""},
      {{512, std::nullopt}, L"512 B/s"},
      {{850 * 1024, std::nullopt}, L"850 KB/s"},
      {{2.44 * kMB, 180}, L"2,4 MB/s · cerca de 3 min restantes"},
      {{9.96 * kMB, 30}, L"10 MB/s · cerca de 30 s restantes"},
      {{125.4 * kMB, 0}, L"125 MB/s · poucos segundos restantes"},
      {{std::nullopt, 4500}, L"cerca de 1 h 15 min restantes"},
  };
  for (const auto& c : cases) EXPECT_EQ(wideToUtf8(transferText(c.e)), wideToUtf8(c.text));
}

}  // namespace
}  // namespace korvan
