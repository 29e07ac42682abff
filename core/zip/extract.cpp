#include "core/zip/extract.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/os/error_text.h"
#include "core/os/failure_cause.h"
#include "core/os/file.h"
#include "core/os/os_messages.h"
#include "core/os/processors.h"
#include "core/zip/byte_budget.h"
#include "core/zip/destination.h"
#include "core/zip/entry_names.h"
#include "core/zip/entry_workers.h"
#include "core/zip/extract_run.h"
#include "core/zip/landing_log.h"
#include "core/zip/zip_directory.h"
#include "core/zip/zip_messages.h"

namespace korvan {

namespace {

// An entry's destination below `targetDir`, with the platform's separator.
void destinationOf(const std::wstring& targetDir, const std::wstring& name, std::wstring* dest) {
  dest->assign(targetDir);
  dest->push_back(kPathSeparator);
  for (const wchar_t c : name) dest->push_back(c == L'/' ? kPathSeparator : c);
}

// Destinations by key (hashed: a collision only costs a move, or a few bytes
// of the free-space estimate).
size_t keyOf(const std::wstring& foldedDest) { return std::hash<std::wstring>{}(foldedDest); }

uint64_t addCapped(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// A compression method as the refusal names it: "Deflate64 (9)".
std::wstring methodName(uint16_t method) {
  const wchar_t* name = nullptr;
  switch (method) {
    case 1:
      name = L"Shrink";
      break;
    case 6:
      name = L"Implode";
      break;
    case 9:
      name = L"Deflate64";
      break;
    case 10:
      name = L"PKWARE DCL Implode";
      break;
    case 12:
      name = L"BZIP2";
      break;
    case 14:
      name = L"LZMA";
      break;
    case 93:
      name = L"Zstandard";
      break;
    case 95:
      name = L"XZ";
      break;
    case 96:
      name = L"JPEG";
      break;
    case 97:
      name = L"WavPack";
      break;
    case 98:
      name = L"PPMd";
      break;
    case 99:
      name = L"AES";
      break;
    default:
      break;
  }
  const std::wstring number = std::to_wstring(method);
  return name ? std::wstring(name) + L" (" + number + L")" : number;
}

// True when `folder` holds nothing at all.
bool isEmptyFolder(const std::wstring& folder) {
  bool empty = true;
  return listFolder(
             folder, [&](const FolderItem&) { empty = false; }, true) &&
         empty;
}

// The archive on disk, as a run plans over it; its seals from the
// directory's records as our parser reads them (`dir`, null when unread).
class ArchiveCatalog final : public EntryCatalog {
 public:
  ArchiveCatalog(const ZipArchive& archive, const ZipDirectory* dir)
      : archive_(archive), dir_(dir) {}
  uint32_t entryCount() const override { return archive_.entryCount(); }
  std::wstring entryName(uint32_t index) const override { return archive_.entryName(index); }
  uint64_t entrySize(uint32_t index) const override { return archive_.entrySize(index); }
  bool planEntry(uint32_t index, EntryPlan* out) const override {
    return archive_.planEntry(index, out);
  }
  EntrySeal entrySeal(uint32_t index, Sha256Digest* out) const override {
    return dir_ ? readEntrySeal(*dir_, dir_->entries[index], out) : EntrySeal::Missing;
  }

 private:
  const ZipArchive& archive_;
  const ZipDirectory* dir_;
};

}  // namespace

// Surveys the folders the archive writes into that exist already, deleting
// the part files an ended run left there, and works out each file's job and
// the bytes the run adds to the volume: each entry's size less the regular
// file it replaces (never below 0), plus the largest entry that replaces
// one (its part file lives beside the old file until the move). A fresh
// install adds what its entries declare.
bool planExtraction(const EntryCatalog& archive, const std::wstring& targetDir, ExtractPlan* plan,
                    const KeepSurvey& keep) {
  constexpr uint64_t kNothing = ~uint64_t{0};
  std::unordered_map<std::wstring, size_t> folders;  // folded: in plan->folders
  std::vector<EntryJob>& jobs = plan->jobs;
  plan->folders.target = targetDir;
  uint64_t needed = 0;
  std::wstring dest, lastFolder;
  size_t lastFolderAt = 0;
  const uint32_t count = archive.entryCount();
  jobs.reserve(count);
  bool stopped = false;
  bool anySeal = false;  // whether any file entry carries a field of ours
  for (uint32_t index = 0; index < count; ++index) {
    std::wstring name = archive.entryName(index);
    if (!isFileEntry(name) || stopped || !isSafeEntryName(name)) {
      needed += archive.entrySize(index);  // the sum of all fits: the layout check summed them
      if (isFileEntry(name) && !stopped) {
        plan->stop = Failure(msg::kZipBadPath).arg("entry", name);
        stopped = true;
      }
      continue;
    }
    EntryJob job;
    if (!archive.planEntry(index, &job.plan)) return false;
    if (!decodesMethod(job.plan.method) && plan->refusal.empty())
      plan->refusal =
          Failure(msg::kZipMethod).arg("method", methodName(job.plan.method)).arg("entry", name);
    destinationOf(targetDir, name, &dest);
    const std::wstring folded = foldedPath(dest);
    const size_t cut = folded.find_last_of(kPathSeparator);
    // Entries come folder by folder: the last one's folder is looked up once.
    if (jobs.empty() || folded.compare(0, cut, lastFolder) != 0) {
      lastFolder.assign(folded, 0, cut);
      auto folder = folders.find(lastFolder);
      if (folder == folders.end()) {
        folder = folders.emplace(lastFolder, plan->folders.list.size()).first;
        plan->folders.list.push_back({dest.substr(0, cut)});
      }
      lastFolderAt = folder->second;
    }
    const EntrySeal seal = archive.entrySeal(index, &job.seal);
    anySeal = anySeal || seal != EntrySeal::Missing;
    job.sealed = seal == EntrySeal::Present;
    job.index = index;
    job.name = std::move(name);
    job.folder = lastFolderAt;
    job.key = keyOf(folded);
    jobs.push_back(std::move(job));
  }
  // A sealed archive seals every file: one without a well-formed seal of its
  // own is known from the directory, refused before anything is written.
  plan->sealed = plan->sealed || anySeal;
  if (plan->sealed && plan->refusal.empty()) {
    const auto unsealed =
        std::find_if(jobs.begin(), jobs.end(), [](const EntryJob& job) { return !job.sealed; });
    if (unsealed != jobs.end())
      plan->refusal = Failure(msg::kZipSealEntry).arg("entry", unsealed->name);
  }
  for (EntryJob& job : jobs) job.sealed = plan->sealed;
  // Jobs grouped by destination: for each job the first one writing its
  // destination, and whether it is the only one. Sorted pairs, not hash
  // tables: a large archive's plan runs before its first byte is fetched,
  // and every page it touches then is waited for.
  const size_t n = jobs.size();
  std::vector<std::pair<size_t, uint32_t>> byKey(n);
  for (size_t j = 0; j < n; ++j) byKey[j] = {jobs[j].key, static_cast<uint32_t>(j)};
  std::sort(byKey.begin(), byKey.end());
  // A file named as a folder another file goes into, or one above it,
  // cannot be both: refused before any write, whichever comes first.
  const size_t targetLength = foldedPath(targetDir).size();
  std::unordered_set<std::wstring> walkedUp;
  for (const auto& [folder, at] : folders) {
    for (std::wstring up = folder; plan->refusal.empty() && up.size() > targetLength &&
                                   walkedUp.insert(up).second;
         up.resize(up.find_last_of(kPathSeparator))) {
      const size_t key = keyOf(up);
      const auto same =
          std::lower_bound(byKey.begin(), byKey.end(), std::pair<size_t, uint32_t>{key, 0});
      if (same == byKey.end() || same->first != key) continue;
      const EntryJob& file = jobs[same->second];
      if (foldedPath(plan->folders.destOf(file)) == up)
        plan->refusal = Failure(msg::kZipBadPath).arg("entry", file.name);
    }
  }
  std::vector<uint32_t> firstOf(n);
  std::vector<bool> alone(n);
  for (size_t i = 0; i < n;) {
    size_t end = i + 1;
    while (end < n && byKey[end].first == byKey[i].first) ++end;
    for (size_t k = i; k < end; ++k) firstOf[byKey[k].second] = byKey[i].second;
    alone[byKey[i].second] = end == i + 1;
    i = end;
  }
  // By a destination's first job: the size of the file found, or a folder.
  constexpr uint64_t kFolder = kNothing - 1;
  std::vector<uint64_t> there(n, kNothing);
  const bool targetExists = pathExists(targetDir);
  // Folders above the run's, with the file found in the way, as looked up.
  std::unordered_map<std::wstring, size_t> above;
  for (RunFolders::Folder& f : plan->folders.list) {
    const std::wstring& folder = f.path;
    if (surveyFolder(folder, [&](const FolderItem& item) {
          const size_t key = keyOf(foldedPath(folder + kPathSeparator + item.name));
          const auto at =
              std::lower_bound(byKey.begin(), byKey.end(), std::pair<size_t, uint32_t>{key, 0});
          if (at != byKey.end() && at->first == key)
            there[at->second] = item.folder ? kFolder : std::min(item.size, kFolder - 1);
        })) {
      continue;
    }
    f.existed = targetExists && pathExists(folder);
    if (!targetExists) continue;
    // A release that turns a file into a folder: the file is replaced by it,
    // be it where the folder goes or higher up.
    std::vector<std::wstring> walked;
    size_t way = RunFolders::kNone;
    for (std::wstring at = folder; at.size() > targetDir.size();) {
      const auto known = above.find(at);
      if (known != above.end()) {
        way = known->second;
        break;
      }
      walked.push_back(at);
      if (pathExists(at)) {
        if (isExistingFile(at)) {
          way = plan->folders.inTheWay.size();
          plan->folders.inTheWay.push_back(at);
        }
        break;
      }
      at.resize(at.find_last_of(kPathSeparator));
    }
    for (const std::wstring& at : walked) above.emplace(at, way);
    f.wayFile = way;
    if (way != RunFolders::kNone) f.existed = false;
  }
  if (keep) {
    // A file of the entry's size is there, and no other entry writes its
    // destination.
    std::vector<EntryJob*> candidates;
    for (size_t j = 0; j < n; ++j)
      if (alone[j] && there[j] == jobs[j].plan.facts.size) candidates.push_back(&jobs[j]);
    if (!candidates.empty()) keep(candidates);
  }
  uint64_t largestReplacing = 0;
  for (size_t j = 0; j < n; ++j) {
    EntryJob& job = jobs[j];
    if (job.kept) continue;
    const uint64_t size = job.plan.facts.size;
    uint64_t& old = there[firstOf[j]];
    if (old == kFolder) {
      // A release that turns a folder into a file: an empty folder gives
      // way; one with files in it is the player's to move.
      const std::wstring dest = plan->folders.destOf(job);
      if (!isEmptyFolder(dest)) {
        if (plan->refusal.empty())
          plan->refusal = Failure(msg::kZipFolderInTheWay).arg("path", dest);
      } else {
        job.emptyFolder = true;
      }
      old = kNothing;
    }
    if (old == kNothing) {
      needed += size;
    } else {
      needed += size > old ? size - old : 0;
      largestReplacing = std::max(largestReplacing, size);
      job.replaces = true;
    }
    old = size;  // a repeated name replaces the earlier entry's file
    // A file in a folder the run makes replaces nothing: it is created
    // without asking its destination first. A repeated destination (also
    // as two names that differ only in case, on Windows) is written beside
    // the first and moved over it.
    job.where = plan->folders.list[job.folder].existed ? Destination::MayExist : Destination::Fresh;
    if (firstOf[j] != j) {
      job.where = Destination::Repeated;
      job.inTurn = true;
    }
  }
  plan->needed = addCapped(needed, largestReplacing);
  // What the survey met (folders not made yet) is an answer, not a failure.
  clearFailureCause();
  return true;
}

std::wstring RunFolders::destOf(const EntryJob& job) const {
  if (!job.dest.empty()) return job.dest;
  std::wstring dest;
  destinationOf(target, job.name, &dest);
  return dest;
}

bool hasFileEntry(const EntryCatalog& catalog) {
  const uint32_t count = catalog.entryCount();
  for (uint32_t index = 0; index < count; ++index)
    if (isFileEntry(catalog.entryName(index))) return true;
  return false;
}

bool admitPlan(ExtractPlan* plan, const std::wstring& targetDir, const VolumeQuery& volume,
               Failure* errorOut) {
  if (!plan->refusal.empty()) {
    setError(errorOut, plan->refusal);
    return false;
  }
  const uint64_t needed = plan->needed;
  uint64_t available = 0;
  if (!availableBytesNear(targetDir, volume, &available)) return true;
  if (needed <= available) {
    plan->room = available - needed;
    return true;
  }
  constexpr uint64_t kMiB = 1024 * 1024;
  setError(errorOut, Failure(msg::kZipNoSpace)
                         .arg("dir", targetDir)
                         .num("need", needed / kMiB + (needed % kMiB != 0))
                         .num("free", available / kMiB)
                         .because(diskFullCause()));
  return false;
}

namespace {

bool moveIntoPlace(const LandingLog::Landing& file, Failure* error) {
  if (file.part.empty() || replaceFile(file.part, file.dest)) return true;
  const FailureCause cause = lastFailureCause();
  deleteFile(file.part);
  *error = cannotCreate(file.dest).because(cause);
  return false;
}

// What a failed entry reports: a full volume says so.
Failure failedText(const std::wstring& dest, const FailureCause& cause, bool created) {
  if (cause.kind == FailureKind::DiskFull)
    return Failure(msg::kZipDiskFull).arg("path", dest).because(cause);
  return (created ? extractFailed(dest) : cannotCreate(dest)).because(cause);
}

}  // namespace

ExtractRun::ExtractRun(ZipArchive* archive, ExtractPlan& plan, const ExtractOptions& options)
    : archive_(archive),
      folders_(plan.folders),
      budget_(options.inFlightBytes, options.onHeld),
      beforeClose_(options.beforeClose),
      log_(moveIntoPlace) {
  if (plan.room != ExtractPlan::kNoLimit) log_.limitRoom(plan.room);
}

bool ExtractRun::reserveRoom(const EntryJob& job, uint64_t seq, const EntryFacts& facts) {
  if (!job.replaces || log_.reserveRoom(seq, facts.size)) return true;
  log_.skip(seq);
  return false;
}

void ExtractRun::run(EntryReader& reader, const EntryJob& job, uint64_t seq) {
  if (log_.failedBefore(seq)) {
    log_.skip(seq);
    return;
  }
  // Before the archive's own reader is taken: the next in line may need it.
  if (!reserveRoom(job, seq, job.plan.facts)) return;
  clearFailureCause();
  std::unique_lock<std::mutex> libzip(libzip_, std::defer_lock);
  LibzipEntry viaLibzip;
  StoredEntry direct(*reader.stream, job.plan.dataAt, job.plan.facts.compSize);
  EntryInput* input = &direct;
  const EntryFacts* facts = &job.plan.facts;
  if (!job.plan.direct) {
    // Opened before anything is written: an encrypted entry or an unknown
    // method then fails without touching a file already at the destination.
    libzip.lock();
    if (!archive_ || !archive_->openEntry(job.index, &viaLibzip)) {
      fail(seq, extractFailed(folders_.destOf(job)).because(lastFailureCause()));
      return;
    }
    input = &viaLibzip;
    facts = &viaLibzip.facts();
  }
  land(reader.decoder, *input, *facts, job, seq, false, &libzip);
}

void ExtractRun::land(EntryDecoder& decoder, EntryInput& input, const EntryFacts& facts,
                      const EntryJob& job, uint64_t seq, bool precharged,
                      std::unique_lock<std::mutex>* hold) {
  // An entry that would hold more than the budget streams through a block.
  const bool stream = streams(facts);
  const uint64_t held = precharged ? 0 : EntryDecoder::bytesHeld(facts, stream);
  if (!reserveRoom(job, seq, facts)) return;
  folders_.make(job.folder);
  std::wstring dest = folders_.destOf(job);
  if (job.emptyFolder) removeEmptyFolder(dest);  // the plan found it empty
  // A destination that cannot be replaced stops the entry before any data.
  std::wstring part;
  File out = openDestination(dest, job.where, &part);
  if (!out) {
    const FailureCause cause = lastFailureCause();
    fail(seq, failedText(dest, cause, false));
    return;
  }
  clearFailureCause();  // what opening it met and got past
  if (!precharged) budget_.charge(held);
  EntrySink sink;
  sink.file = &out;
  std::optional<SealHash> sealHash;  // none started for an archive without seals
  if (job.sealed) sink.observer = &sealHash.emplace();
  bool ok = decoder.decode(input, facts, &sink, stream);
  FailureCause cause = ok ? FailureCause{} : lastFailureCause();
  // Bytes of the right size and CRC-32 that are not the publisher's never land.
  const bool forged = ok && sealHash && !sealHash->matches(job.seal);
  if (forged) ok = false;
  if (!precharged) budget_.release(held);
  if (hold && hold->owns_lock()) hold->unlock();
  if (ok) {
    // Both run whatever the other says: the handle must go.
    const bool allowed = !beforeClose_ || beforeClose_(dest);
    const bool closed = out.close();
    if (!(allowed && closed)) {
      ok = false;
      cause = lastFailureCause();
    }
  } else {
    out.close();
  }
  if (!ok) {
    deleteFile(part.empty() ? dest : part);
    fail(seq, forged ? Failure(msg::kZipSealEntry).arg("entry", job.name).because(cause)
                     : failedText(dest, cause, true));
    return;
  }
  for (const std::wstring& path : log_.ready(seq, LandingLog::Landing{std::move(part), std::move(dest)}))
    deleteFile(path);
}

bool extractEntryAlone(ZipArchive& archive, uint64_t index, const std::wstring& destPath,
                       Failure* errorOut) {
  EntryJob job;
  std::vector<std::unique_ptr<EntryReader>> readers = openReaders(archive, 1);
  if (readers.empty() || !archive.planEntry(index, &job.plan)) {
    setError(errorOut, extractFailed(destPath));
    return false;
  }
  job.index = static_cast<uint32_t>(index);
  job.dest = destPath;
  ExtractPlan plan;
  RunFolders& folders = plan.folders;
  const size_t cut = destPath.find_last_of(kPathSeparator);
  folders.list.push_back({cut == std::wstring::npos ? std::wstring() : destPath.substr(0, cut)});
  folders.list[0].made = folders.list[0].path.empty();
  removePartFiles(destPath);
  ExtractRun run(&archive, plan, ExtractOptions{});
  run.run(*readers[0], job, run.log().hand());
  Failure error;
  if (run.log().wait(&error)) return true;
  setError(errorOut, std::move(error));
  return false;
}

unsigned ExtractOptions::defaultWorkers() {
  // One more than the processors: a worker waiting on a create or a close
  // (the file system's journal, a scanner) leaves its core to another. A
  // single processor extracts on the calling thread.
  const unsigned cores = usableProcessors();
  return cores <= 1 ? 1u : std::min(cores + 1, kMaxWorkers);
}

bool extractZipToFolder(const ZipSource& zip, const std::wstring& targetDir,
                        const ZipProgress& progress, Failure* errorOut) {
  return extractZipToFolder(zip, targetDir, progress, errorOut, availableBytesOnVolume);
}

bool extractZipToFolder(const ZipSource& zip, const std::wstring& targetDir,
                        const ZipProgress& progress, Failure* errorOut, const VolumeQuery& volume) {
  return extractZipToFolder(zip, targetDir, progress, errorOut, volume, ExtractOptions{});
}

bool extractZipToFolder(const ZipSource& zip, const std::wstring& targetDir,
                        const ZipProgress& progress, Failure* errorOut, const VolumeQuery& volume,
                        const ExtractOptions& options) {
  ZipArchive archive;
  if (!archive.open(zip, errorOut)) return false;
  const uint32_t count = archive.entryCount();
  // The seals live in the directory's records, which libzip does not hand
  // out: read once more by our own parser (an archive it refuses carries
  // none, and is refused where one is required).
  ZipDirectory dir;
  const auto stream = ArchiveStream::open(zip, nullptr);
  const bool dirRead = stream && readDirectory(*stream, &dir) && dir.entries.size() == count;
  const ArchiveCatalog catalog(archive, dirRead ? &dir : nullptr);
  // An archive with no file at all would "install" nothing but shortcuts.
  ExtractPlan plan;
  plan.sealed = options.sealed;
  if ((options.sealed && !dirRead) || !hasFileEntry(catalog) ||
      !planExtraction(catalog, targetDir, &plan)) {
    setError(errorOut, zipCorrupt(zip.path));
    return false;
  }
  if (!admitPlan(&plan, targetDir, volume, errorOut)) return false;
  const std::vector<EntryJob>& jobs = plan.jobs;
  ExtractRun run(&archive, plan, options);
  LandingLog& log = run.log();
  for (size_t i = 0; i < jobs.size(); ++i) log.hand();  // seq i is job i

  // The calling thread's own reader, and one per worker.
  const unsigned workers = std::min<size_t>(options.workers, jobs.size()) > 1 ? options.workers : 0;
  std::vector<std::unique_ptr<EntryReader>> readers = openReaders(archive, 1 + workers);
  if (readers.empty()) {
    setError(errorOut, Failure(msg::kFileOpen).arg("path", zip.path).because(lastFailureCause()));
    return false;
  }
  std::unique_ptr<EntryReader> mine = std::move(readers.front());
  readers.erase(readers.begin());
  std::vector<size_t> poolJobs;
  uint64_t beside = 0;  // bytes of files written beside the ones they replace
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (!jobs[i].inTurn) poolJobs.push_back(i);
    if (jobs[i].replaces) beside = addCapped(beside, jobs[i].plan.facts.size);
  }
  // Where they may not all be on the volume at once, a worker waits for
  // room unless its file is next in line; taken in entry order, the next in
  // line always has a worker.
  const bool tight = beside > plan.room;
  EntryWorkers pool(readers,
                    readers.empty() ? std::vector<size_t>()
                    : tight
                        ? poolJobs
                        : largestFirst(poolJobs, [&](size_t i) { return jobs[i].plan.facts.size; }),
                    [&](EntryReader& reader, size_t i) { run.run(reader, jobs[i], i); });
  const bool pooled = pool.started() > 0;

  // Progress is posted here, in entry order, as each file's turn comes;
  // without workers each entry is extracted right after it.
  size_t seq = 0;
  for (; seq < jobs.size(); ++seq) {
    if (pooled ? !log.waitForTurn(seq) : log.failed()) break;
    if (progress) progress(jobs[seq].name, jobs[seq].index, count);
    if (!pooled || jobs[seq].inTurn) run.run(*mine, jobs[seq], seq);
  }
  // What this thread was to extract after a failure is given up.
  for (; seq < jobs.size(); ++seq)
    if (!pooled || jobs[seq].inTurn) log.skip(seq);
  pool.join();

  // Nothing is reported before every file is closed and in place.
  Failure error;
  if (!log.wait(&error)) {
    setError(errorOut, std::move(error));  // its cause may have been met on a worker
    return false;
  }
  if (!plan.stop.empty()) {
    setError(errorOut, plan.stop);
    return false;
  }
  return true;
}

bool isFileEntry(const std::wstring& name) { return !name.empty() && name.back() != L'/'; }

}  // namespace korvan
