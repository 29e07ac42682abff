// How the bar's 0..95 is shared between the archive steps, and the percents
// the download and extraction steps compute.
#include <gtest/gtest.h>

#include "progress_budget.h"

namespace korvan {
namespace {

// Table sizes are multiples of this, so the 64-bit rows below stand out from ordinary archive
// sizes.
constexpr uint64_t MiB = 1024 * 1024;

// Besides each field, every row must keep two sums: download plus extract fills the main share,
// and with sound wanted the main share plus both sound steps ends at 95.
TEST(ProgressBudget, Table) {
  struct Case {
    const char* name;
    uint64_t main, sound;
    bool wantsSound;
    // For example, 600 and 360 MiB split 95 as 59 and 36, near 95 × 600/960 = 59.4, and each share
    // is then split about 73 to 27 between download and extraction.
    ProgressBudget expected;  // mainShare, soundShare, mainDl, mainEx, soundDl, soundEx
  };
  // Rows that give no usable ratio (both sizes 0, a product past 64 bits, a sum that wraps to 0)
  // all expect the same 47/48 split. A wanted sound archive of size 0 or 1 still keeps a share of
  // 1.
  const Case cases[] = {
      {"sound not wanted", 600 * MiB, 360 * MiB, false, {95, 0, 70, 25, 0, 0}},
      {"sound not wanted, size 0", 0, 0, false, {95, 0, 70, 25, 0, 0}},
      {"both sizes 0", 0, 0, true, {47, 48, 34, 13, 35, 13}},
      {"600 MiB and 360 MiB", 600 * MiB, 360 * MiB, true, {59, 36, 43, 16, 26, 10}},
      {"main 600 MiB, sound 0", 600 * MiB, 0, true, {94, 1, 69, 25, 0, 1}},
      {"sizes that overflow a 64-bit product", UINT64_MAX, UINT64_MAX, true, {47, 48, 34, 13, 35, 13}},
      {"sum that wraps to zero", 1ull << 63, 1ull << 63, true, {47, 48, 34, 13, 35, 13}},
      {"huge main, tiny sound", UINT64_MAX, 1, true, {94, 1, 69, 25, 0, 1}},
  };
  for (const auto& c : cases) {
    const ProgressBudget b = progressBudget(c.main, c.sound, c.wantsSound);
    const ProgressBudget& e = c.expected;
    EXPECT_EQ(b.mainShare, e.mainShare) << c.name;
    EXPECT_EQ(b.soundShare, e.soundShare) << c.name;
    EXPECT_EQ(b.mainDownload, e.mainDownload) << c.name;
    EXPECT_EQ(b.mainExtract, e.mainExtract) << c.name;
    EXPECT_EQ(b.soundDownload, e.soundDownload) << c.name;
    EXPECT_EQ(b.soundExtract, e.soundExtract) << c.name;
    // Every share ends where the next begins, and the archives end at 95.
    EXPECT_EQ(b.mainDownload + b.mainExtract, b.mainShare) << c.name;
    // Without sound the table itself puts all 95 in the main share, so only the sound case needs
    // this check.
    if (c.wantsSound) {
      EXPECT_EQ(b.mainShare + b.soundDownload + b.soundExtract, 95) << c.name;
    }
  }
}

// The percent is base + span × downloaded / total, truncated: 43 × 50/100 = 21.5 gives 21. Nothing
// is posted when the total is 0. Counts past 4 GiB must keep full 64-bit precision, and no
// clamping is done, so 200 of 100 bytes gives 140.
TEST(ProgressBudget, DownloadPercents) {
  struct Case {
    int base, span;
    uint64_t downloaded, total;
    bool posted;
    int percent;
  };
  const Case cases[] = {
      {0, 43, 0, 100, true, 0},
      {0, 43, 50, 100, true, 21},
      {0, 43, 100, 100, true, 43},
      {59, 26, 1, 3, true, 67},                            // 59 + 26/3 -> 59 + 8
      {10, 50, 123, 0, false, 0},                          // no length announced
      {10, 0, 999, 1000, true, 10},                        // span 0
      {0, 70, 200, 100, true, 140},                        // not clamped
      {0, 70, 6ull << 30, 6ull << 30, true, 70},           // beyond 4 GiB
      {0, 70, 3ull << 30, 6ull << 30, true, 35},
  };
  for (const auto& c : cases) {
    // When nothing is posted, the output is not checked, so the -1 stays unexamined.
    int percent = -1;
    EXPECT_EQ(downloadPercent(c.base, c.span, c.downloaded, c.total, &percent), c.posted)
        << c.downloaded << "/" << c.total;
    if (c.posted) {
      EXPECT_EQ(percent, c.percent) << c.downloaded << "/" << c.total;
    }
  }
}

// The same formula runs over file indexes: 70 + 25 × 200/450 = 81.1 gives 81. The last index stays
// one short of base + span, a count of 0 posts nothing, and the 4e9 row needs a product wider than
// 32 bits.
TEST(ProgressBudget, ExtractPercents) {
  struct Case {
    int base, span;
    uint32_t index, count;
    bool posted;
    int percent;
  };
  const Case cases[] = {
      {0, 95, 0, 450, true, 0},
      {0, 95, 449, 450, true, 94},            // the last file shows less than base + span
      {70, 25, 200, 450, true, 81},
      {0, 95, 0, 0, false, 0},
      {34, 0, 10, 20, true, 34},
      {0, 95, 4000000000u, 4000000001u, true, 94},  // a 32-bit product would wrap
  };
  for (const auto& c : cases) {
    int percent = -1;
    EXPECT_EQ(extractPercent(c.base, c.span, c.index, c.count, &percent), c.posted) << c.index;
    if (c.posted) {
      EXPECT_EQ(percent, c.percent) << c.index << "/" << c.count;
    }
  }
}

}  // namespace
}  // namespace korvan
