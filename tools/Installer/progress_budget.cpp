// The arithmetic of the progress bar, kept apart from the steps that post it.
#include "progress_budget.h"

namespace korvan {

ProgressBudget progressBudget(uint64_t mainSizeBytes, uint64_t soundSizeBytes, bool wantsSound) {
  // Footer sizes are untrusted 64-bit values: 128-bit arithmetic keeps the
  // product and the sum from wrapping (a wrapped sum of 0 would divide by zero).
  __extension__ typedef unsigned __int128 u128;
  const u128 mainWeight = mainSizeBytes > 0 ? mainSizeBytes : 1;
  const u128 soundWeight = !wantsSound ? 0 : (soundSizeBytes > 0 ? soundSizeBytes : 1);
  ProgressBudget b;
  b.mainShare = static_cast<int>(mainWeight * 95 / (mainWeight + soundWeight));
  b.soundShare = 95 - b.mainShare;
  b.mainDownload = b.mainShare * 74 / 100;
  b.mainExtract = b.mainShare - b.mainDownload;
  if (wantsSound) {
    b.soundDownload = b.soundShare * 74 / 100;
    b.soundExtract = b.soundShare - b.soundDownload;
  }
  return b;
}

bool downloadPercent(int base, int span, uint64_t downloaded, uint64_t total, int* percent) {
  if (total == 0) return false;
  const uint64_t product = downloaded * static_cast<uint64_t>(static_cast<int64_t>(span));
  *percent = base + static_cast<int>(product / total);
  return true;
}

bool extractPercent(int base, int span, uint32_t index, uint32_t count, int* percent) {
  if (count == 0) return false;
  // 64-bit: a 32-bit product would wrap for archives past ~45 million entries.
  *percent = base + static_cast<int>(uint64_t{index} * static_cast<uint32_t>(span) / count);
  return true;
}

}  // namespace korvan
