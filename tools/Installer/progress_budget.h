// The share of the progress bar each step of a run gets, and the percent a
// step's report moves it to.
#pragma once

#include <cstdint>

namespace korvan {

// How the 0..95 range is shared: each archive gets a share by weight, and 74 %
// of a share goes to its download, the rest to its extraction.
struct ProgressBudget {
  int mainShare = 0, soundShare = 0;
  int mainDownload = 0, mainExtract = 0;
  int soundDownload = 0, soundExtract = 0;
};
ProgressBudget progressBudget(uint64_t mainSizeBytes, uint64_t soundSizeBytes, bool wantsSound);

// Percent of a download report; `total` 0 gives no percent (false).
bool downloadPercent(int base, int span, uint64_t downloaded, uint64_t total, int* percent);
// Percent before extracting entry `index` of `count`; `count` 0 gives none.
bool extractPercent(int base, int span, uint32_t index, uint32_t count, int* percent);

}  // namespace korvan
