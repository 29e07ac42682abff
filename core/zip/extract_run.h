// What extraction shares between an archive on disk (extract.cpp) and one
// arriving as a stream (stream_extract.cpp): the plan worked out before
// anything is written, the folders files land in, and each entry's steps
// once its input is at hand. Inside the zip component only.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/os/failure.h"
#include "core/zip/byte_budget.h"
#include "core/zip/destination.h"
#include "core/zip/entry_decoder.h"
#include "core/zip/entry_workers.h"
#include "core/zip/landing_log.h"
#include "core/zip/seal.h"
#include "core/zip/zip_archive.h"

namespace korvan {

// Hashes what an entry decodes to, beside its CRC-32.
struct SealHash final : DecodedBytesObserver {
  Sha256 hash;
  void see(const unsigned char* data, size_t count) override { hash.update(data, count); }
  bool matches(const Sha256Digest& seal) {
    Sha256Digest got;
    return hash.finish(&got) && got == seal;
  }
};

// The entries a run plans over, in directory order.
class EntryCatalog {
 public:
  virtual ~EntryCatalog() = default;
  virtual uint32_t entryCount() const = 0;
  virtual std::wstring entryName(uint32_t index) const = 0;
  virtual uint64_t entrySize(uint32_t index) const = 0;
  virtual bool planEntry(uint32_t index, EntryPlan* out) const = 0;
  // The SHA-256 the entry's directory record carries for it.
  virtual EntrySeal entrySeal(uint32_t index, Sha256Digest* out) const = 0;
};

// One file entry to extract, in entry order.
struct EntryJob {
  uint32_t index = 0;  // in the archive
  std::wstring name;   // as stored
  // Empty where it is the run's target and the name (RunFolders::destOf):
  // a plan does not hold every destination in full.
  std::wstring dest;
  Destination where = Destination::MayExist;
  size_t folder = 0;  // in the run's folders
  size_t key = 0;     // the destination's
  EntryPlan plan;
  // A repeated name is written only once every file before it has landed:
  // one part file beside its destination at a time, and never while the
  // earlier entry may still be creating it.
  bool inTurn = false;
  // Its destination holds this very file already: nothing to write.
  bool kept = false;
  // It is written beside a file it replaces (one there before the run, or
  // an earlier entry's): both are on the volume until the move.
  bool replaces = false;
  // An empty folder has its name: removed just before the file is written.
  bool emptyFolder = false;
  // Its bytes must hash to `seal` before it lands (the archive is sealed).
  bool sealed = false;
  Sha256Digest seal{};
};

// The folders files land in, each made once, before its first file, by
// whichever thread gets there first.
class RunFolders {
 public:
  static constexpr size_t kNone = ~size_t{0};
  struct Folder {
    std::wstring path;
    bool existed = true;  // before the run: its files may replace something
    bool made = false;
    // A file where it or a folder above it must be (in inTheWay), replaced
    // by the folder: the release turned a file into a folder.
    size_t wayFile = kNone;
  };
  std::vector<Folder> list;
  std::vector<std::wstring> inTheWay;
  std::wstring target;  // the folder the names are below

  std::wstring destOf(const EntryJob& job) const;

  void make(size_t folder) {
    std::lock_guard<std::mutex> lock(mutex_);
    Folder& f = list[folder];
    if (f.made) return;
    f.made = true;
    if (f.wayFile != kNone) deleteFile(inTheWay[f.wayFile]);  // gone already once a folder
    createDirectories(f.path);                                // a failure shows as the file's own
  }

 private:
  std::mutex mutex_;
};

// What a run will do, worked out before anything is written.
struct ExtractPlan {
  static constexpr uint64_t kNoLimit = ~uint64_t{0};
  std::vector<EntryJob> jobs;  // up to the first entry that stops the run
  RunFolders folders;
  uint64_t needed = 0;  // bytes the run adds to the volume
  Failure stop;         // why the run stops after `jobs`, or empty
  // Why the archive cannot be installed at all (a method nothing here
  // decodes, a folder with files where a file goes), or empty.
  Failure refusal;
  // Free bytes beyond `needed` once admitted: what files written beside
  // the ones they replace may hold at once, besides the next to land.
  uint64_t room = kNoLimit;
  // Given: every file entry must carry its SHA-256 (the archive's URL is
  // sealed). Planned: every job is checked against its own, because that
  // was asked or because any file entry carries one; a file entry without
  // a well-formed one is the plan's refusal.
  bool sealed = false;
};

// Given the jobs whose destination holds a regular file of the entry's size
// (and no other entry of that destination), marks those that are the
// entry's file already (`kept`).
using KeepSurvey = std::function<void(const std::vector<EntryJob*>& candidates)>;

// True when the catalog holds a file entry at all.
bool hasFileEntry(const EntryCatalog& catalog);
// Surveys the folders the archive writes into, deleting part files an ended
// run left there, and works out each file's job and the bytes the run adds
// to the volume (kept files add nothing). False for an entry the catalog
// cannot plan.
bool planExtraction(const EntryCatalog& catalog, const std::wstring& targetDir, ExtractPlan* plan,
                    const KeepSurvey& keep = {});
// The last word before anything is written: false with the plan's refusal,
// or with kZipNoSpace (its cause a full disk) when the volume of `targetDir`
// has less than `needed` bytes free (a volume that cannot be asked passes).
// Otherwise notes the room left in the plan.
bool admitPlan(ExtractPlan* plan, const std::wstring& targetDir, const VolumeQuery& volume,
               Failure* errorOut);

// One run's shared state: every entry's steps, whichever thread takes it,
// and the order its files land in.
class ExtractRun {
 public:
  // `archive` is null when the entries arrive as a stream. The plan
  // outlives the run.
  ExtractRun(ZipArchive* archive, ExtractPlan& plan, const ExtractOptions& options);

  LandingLog& log() { return log_; }
  ByteBudget& budget() { return budget_; }

  // Reads the entry from the archive, then lands it as land() does.
  void run(EntryReader& reader, const EntryJob& job, uint64_t seq);
  // Decodes `input` and writes it beside its destination (or as it, where
  // nothing can be there), closes it and hands it to the log to land.
  // `precharged`: its bytes were charged to the budget by the caller, who
  // releases them. `hold` (locked) is released once decoding is over.
  void land(EntryDecoder& decoder, EntryInput& input, const EntryFacts& facts,
            const EntryJob& job, uint64_t seq, bool precharged,
            std::unique_lock<std::mutex>* hold = nullptr);
  // Whether an entry is decoded through one block to stay within the budget
  // (as land() decodes it).
  bool streams(const EntryFacts& facts) const {
    return EntryDecoder::bytesHeld(facts, false) > budget_.budget();
  }

 private:
  void fail(uint64_t seq, Failure error) {
    for (const std::wstring& path : log_.fail(seq, std::move(error))) deleteFile(path);
  }
  // Holds room for a file written beside the one it replaces; false when
  // the entry was given up meanwhile (an earlier one failed).
  bool reserveRoom(const EntryJob& job, uint64_t seq, const EntryFacts& facts);

  ZipArchive* archive_;
  RunFolders& folders_;
  // The archive's own reader: entries only libzip decodes take turns on it.
  std::mutex libzip_;
  ByteBudget budget_;
  const std::function<bool(const std::wstring&)> beforeClose_;
  LandingLog log_;
};

}  // namespace korvan
