#include "core/zip/stream_extract.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <numeric>
#include <utility>

#include "core/os/error_text.h"
#include "core/os/failure_cause.h"
#include "core/os/file.h"
#include "core/zip/extract_run.h"

namespace korvan {

namespace {

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }

constexpr size_t kNoJob = ~size_t{0};
// The bytes in flight to a worker inflating a large entry as it arrives.
constexpr size_t kPipeBytes = 256u * 1024;
// Entries whose stored and inflated bytes together fit this (and half the
// budget) are gathered whole before a worker takes them.
constexpr uint64_t kGatherLimit = 4u << 20;

// The directory, as a run plans over it.
class DirectoryCatalog final : public EntryCatalog {
 public:
  explicit DirectoryCatalog(const ZipDirectory& dir) : dir_(dir) {}
  uint32_t entryCount() const override {
    return static_cast<uint32_t>(std::min<size_t>(dir_.entries.size(), UINT32_MAX));
  }
  std::wstring entryName(uint32_t index) const override { return dir_.name(dir_.entries[index]); }
  uint64_t entrySize(uint32_t index) const override { return dir_.entries[index].size; }
  bool planEntry(uint32_t index, EntryPlan* out) const override {
    const DirectoryEntry& e = dir_.entries[index];
    out->direct = true;
    out->dataAt = 0;  // known once its local header arrives
    out->facts.coding = e.method == 8 ? EntryFacts::Coding::Deflate : EntryFacts::Coding::Stored;
    out->facts.size = e.size;
    out->facts.sizeKnown = true;
    out->facts.compSize = e.compSize;
    out->facts.crc = e.crc;
    out->method = e.method;  // one nothing decodes is the plan's to refuse
    return true;
  }
  EntrySeal entrySeal(uint32_t index, Sha256Digest* out) const override {
    return readEntrySeal(dir_, dir_.entries[index], out);
  }

 private:
  const ZipDirectory& dir_;
};

// An entry gathered whole in memory.
class MemoryInput final : public EntryInput {
 public:
  MemoryInput(const unsigned char* data, uint64_t size) : data_(data), left_(size) {}
  int64_t read(unsigned char* buffer, uint64_t count) override {
    const uint64_t n = std::min<uint64_t>({count, left_, 1u << 30});
    if (n) std::memcpy(buffer, data_, static_cast<size_t>(n));
    data_ += n;
    left_ -= n;
    return static_cast<int64_t>(n);
  }
  const unsigned char* take(uint64_t count) override {
    if (count != left_) return nullptr;
    const unsigned char* at = data_;
    data_ += count;
    left_ = 0;
    return at;
  }

 private:
  const unsigned char* data_;
  uint64_t left_;
};

// A file already at a destination, read to compare with its entry.
class FileInput final : public EntryInput {
 public:
  explicit FileInput(File& file) : file_(file) {}
  int64_t read(unsigned char* buffer, uint64_t count) override {
    uint32_t got = 0;
    if (!file_.read(buffer, static_cast<uint32_t>(std::min<uint64_t>(count, 1u << 30)), &got))
      return -1;
    return got;
  }

 private:
  File& file_;
};

// A large entry's stored bytes on their way from the feeding thread to the
// worker inflating it: a bounded ring, so the feed waits for the worker.
// Each side wakes the other only once a good share of the ring is ready, so
// bytes fed in small pieces cost no wake-up each.
class EntryPipe final : public EntryInput {
 public:
  EntryPipe() : ring_(new unsigned char[kPipeBytes]) {}

  // False once the reader has left (its entry is over): the rest is dropped.
  bool write(const unsigned char* data, size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (count > 0) {
      if (!gone_ && size_ == kPipeBytes) {
        writerWaits_ = true;
        changed_.wait(lock, [&] { return gone_ || kPipeBytes - size_ >= kWake; });
        writerWaits_ = false;
      }
      if (gone_) return false;
      const size_t tail = (head_ + size_) % kPipeBytes;
      const size_t n = std::min({count, kPipeBytes - size_, kPipeBytes - tail});
      std::memcpy(ring_.get() + tail, data, n);
      size_ += n;
      data += n;
      count -= n;
      if (readerWaits_ && size_ >= kWake) changed_.notify_all();
    }
    return true;
  }
  // Every byte was written / none more will come (the reader fails).
  void end() { set(&ended_); }
  void abort() { set(&aborted_); }
  // The reader is done with the entry.
  void leave() { set(&gone_); }
  bool aborted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return aborted_;
  }

  int64_t read(unsigned char* buffer, uint64_t count) override {
    std::unique_lock<std::mutex> lock(mutex_);
    if (size_ < kWake && !ended_ && !aborted_) {
      readerWaits_ = true;
      changed_.wait(lock, [&] { return size_ >= kWake || ended_ || aborted_; });
      readerWaits_ = false;
    }
    if (aborted_) return -1;
    if (size_ == 0) return 0;
    const size_t n = static_cast<size_t>(std::min<uint64_t>({count, size_, kPipeBytes - head_}));
    std::memcpy(buffer, ring_.get() + head_, n);
    head_ = (head_ + n) % kPipeBytes;
    size_ -= n;
    if (writerWaits_ && kPipeBytes - size_ >= kWake) changed_.notify_all();
    return static_cast<int64_t>(n);
  }

 private:
  static constexpr size_t kWake = kPipeBytes / 4;

  void set(bool* flag) {
    std::lock_guard<std::mutex> lock(mutex_);
    *flag = true;
    changed_.notify_all();
  }

  std::unique_ptr<unsigned char[]> ring_;
  std::mutex mutex_;
  std::condition_variable changed_;
  size_t head_ = 0, size_ = 0;
  bool ended_ = false, aborted_ = false, gone_ = false;
  bool readerWaits_ = false, writerWaits_ = false;
};

// True when the job's destination holds the entry's very bytes: of its
// size and CRC-32, and of its SHA-256 when the archive is sealed (a file of
// the right size and CRC-32 is no proof: forging a CRC-32 takes four bytes).
bool holdsEntry(EntryDecoder& decoder, const std::wstring& dest, const EntryJob& job) {
  File file = File::openRead(dest);
  if (!file) return false;
  FileInput input(file);
  EntryFacts facts;
  facts.coding = EntryFacts::Coding::Stored;
  facts.size = job.plan.facts.size;
  facts.crc = job.plan.facts.crc;
  if (!job.sealed) return decoder.decode(input, facts, nullptr);
  SealHash hashing;
  EntrySink sink;
  sink.observer = &hashing;
  return decoder.decode(input, facts, &sink) && hashing.matches(job.seal);
}

}  // namespace

struct StreamExtract::Run {
  ZipDirectory dir;
  std::wstring name;
  ZipProgress progress;
  ExtractOptions options;

  ExtractPlan plan;
  std::vector<std::unique_ptr<EntryReader>> readers;
  std::unique_ptr<ExtractRun> extract;
  std::unique_ptr<EntryWorkers> pool;

  // Per job: where it lands in the log (not kept), how many fetched jobs
  // come before it, and what the feed has gathered for it.
  struct Item {
    uint64_t seq = 0, turn = 0;
    uint64_t charge = 0;  // against the budget, released by its worker
    std::vector<unsigned char> data;
    std::unique_ptr<EntryPipe> pipe;
    bool handled = false;  // given to a worker, failed or skipped
  };
  std::vector<Item> items;
  std::vector<size_t> jobOf;  // per entry: the job fetched for it, or kNoJob
  std::vector<ByteRange> ranges;
  uint64_t toFetch = 0, fed = 0, keptBytes = 0;
  uint32_t kept = 0;

  // The walk: the range and entry the next byte belongs to.
  enum class Phase { Header, Data, Skip };
  size_t range = 0, entry = 0;
  uint64_t pos = 0, dataLeft = 0;
  Phase phase = Phase::Header;
  std::string header;
  size_t open = kNoJob;  // the job whose bytes are arriving
  size_t posted = 0;     // jobs whose progress is posted
  bool planned = false, ended = false;
  Failure error;

  uint64_t regionEnd(size_t k) const {
    return k + 1 < dir.entries.size() ? dir.entries[k + 1].local : dir.offset;
  }

  bool plan_(const std::wstring& targetDir, const VolumeQuery& volume, Failure* errorOut);
  void work(EntryReader& reader, size_t job);
  size_t step(const unsigned char* data, size_t count);
  void startJob(size_t job);
  void dispatch(size_t job) {
    items[job].handled = true;
    pool->push(job);
  }
  // The walk starts over at a range's first byte: an entry's local header.
  void seek(uint64_t at) {
    pos = at;
    entry = static_cast<size_t>(
        std::lower_bound(dir.entries.begin(), dir.entries.end(), at,
                         [](const DirectoryEntry& e, uint64_t v) { return e.local < v; }) -
        dir.entries.begin());
    phase = Phase::Header;
    header.clear();
  }
  void postProgress();
  void end();
  bool stop(Failure* errorOut);
};

bool StreamExtract::Run::plan_(const std::wstring& targetDir, const VolumeQuery& volume,
                               Failure* errorOut) {
  const unsigned threads = std::max(1u, options.workers);
  for (unsigned i = 0; i < threads; ++i) readers.push_back(std::make_unique<EntryReader>());
  const KeepSurvey keep = [&](const std::vector<EntryJob*>& candidates) {
    std::vector<size_t> all(candidates.size());
    std::iota(all.begin(), all.end(), size_t{0});
    const auto check = [&](EntryReader& reader, size_t i) {
      candidates[i]->kept = holdsEntry(reader.decoder, plan.folders.destOf(*candidates[i]), *candidates[i]);
    };
    EntryWorkers crcs(readers,
                      largestFirst(all, [&](size_t i) { return candidates[i]->plan.facts.size; }),
                      check);
    if (crcs.started() == 0)
      for (const size_t i : all) check(*readers.front(), i);
  };
  const DirectoryCatalog catalog(dir);
  plan.sealed = options.sealed;
  if (!hasFileEntry(catalog) || !planExtraction(catalog, targetDir, &plan, keep)) {
    setError(errorOut, zipCorrupt(name));
    return false;
  }
  if (!admitPlan(&plan, targetDir, volume, errorOut)) return false;

  extract = std::make_unique<ExtractRun>(nullptr, plan, options);
  items.resize(plan.jobs.size());
  jobOf.assign(dir.entries.size(), kNoJob);
  uint64_t fetched = 0;
  for (size_t j = 0; j < plan.jobs.size(); ++j) {
    const EntryJob& job = plan.jobs[j];
    items[j].turn = fetched;
    if (job.kept) {
      ++kept;
      keptBytes += job.plan.facts.size;
      items[j].handled = true;
      continue;
    }
    items[j].seq = extract->log().hand();
    ++fetched;
    jobOf[job.index] = j;
    const ByteRange r{dir.entries[job.index].local, regionEnd(job.index)};
    if (!ranges.empty() && r.first - ranges.back().end < kReadThrough)
      ranges.back().end = r.end;
    else
      ranges.push_back(r);
  }
  for (const ByteRange& r : ranges) toFetch += r.end - r.first;
  pool = std::make_unique<EntryWorkers>(readers,
                                        [this](EntryReader& reader, size_t job) { work(reader, job); });
  if (pool->started() == 0) {
    for (Item& item : items)
      if (!item.handled) extract->log().skip(item.seq);
    setError(errorOut, cannotCreate(targetDir));
    return false;
  }
  if (!ranges.empty()) seek(ranges.front().first);
  planned = true;
  return true;
}

void StreamExtract::Run::work(EntryReader& reader, size_t job) {
  Item& item = items[job];
  const EntryJob& j = plan.jobs[job];
  LandingLog& log = extract->log();
  // A repeated name waits for the files before it, as on disk; an entry
  // whose bytes will not come is given up before it makes anything.
  if (log.failedBefore(item.seq) || (j.inTurn && !log.waitForTurn(item.seq)) ||
      (item.pipe && item.pipe->aborted())) {
    log.skip(item.seq);
  } else {
    clearFailureCause();
    MemoryInput gathered(item.data.data(), item.data.size());
    EntryInput& input = item.pipe ? static_cast<EntryInput&>(*item.pipe) : gathered;
    extract->land(reader.decoder, input, j.plan.facts, j, item.seq, true);
  }
  if (item.pipe) item.pipe->leave();
  extract->budget().release(item.charge);
  std::vector<unsigned char>().swap(item.data);
}

void StreamExtract::Run::startJob(size_t job) {
  Item& item = items[job];
  const EntryFacts& facts = plan.jobs[job].plan.facts;
  ByteBudget& budget = extract->budget();
  const uint64_t held = EntryDecoder::bytesHeld(facts, extract->streams(facts));
  open = job;
  if (facts.compSize + held <= std::min(budget.budget() / 2, kGatherLimit)) {
    item.charge = facts.compSize + held;
    budget.charge(item.charge);
    item.data.reserve(static_cast<size_t>(facts.compSize));
  } else {
    // Inflated by a worker as it arrives.
    item.charge = held + kPipeBytes;
    budget.charge(item.charge);
    item.pipe = std::make_unique<EntryPipe>();
    dispatch(job);
  }
}

// Walks up to `count` bytes at `pos`, all inside the current range, within
// the current entry's region: returns how many it took (0 when the walk only
// moved on to the next entry), or count + 1 when a local header lies.
size_t StreamExtract::Run::step(const unsigned char* data, size_t count) {
  const DirectoryEntry& e = dir.entries[entry];
  const uint64_t end = regionEnd(entry);
  const size_t job = jobOf[entry];
  if (job == kNoJob || phase == Phase::Skip) {
    const size_t used = static_cast<size_t>(std::min<uint64_t>(count, end - pos));
    if (pos + used == end) {
      ++entry;
      phase = Phase::Header;
      header.clear();
    }
    return used;
  }
  if (phase == Phase::Header) {
    size_t need = 30;
    if (header.size() >= 30)
      need += le16(reinterpret_cast<const unsigned char*>(header.data()) + 26) +
              le16(reinterpret_cast<const unsigned char*>(header.data()) + 28);
    const size_t used = std::min(count, need - header.size());
    header.append(reinterpret_cast<const char*>(data), used);
    if (header.size() < need) return used;
    const auto* h = reinterpret_cast<const unsigned char*>(header.data());
    if (need == 30) {
      if (le32(h) != 0x04034b50 || le16(h + 8) != e.method || le16(h + 26) != e.nameLength)
        return count + 1;
      // The header and the stored bytes must end before the next entry (or
      // the directory), as on disk: a longer header is refused now, not
      // waited for with bytes that are not its own.
      const uint64_t full = uint64_t{30} + le16(h + 26) + le16(h + 28);
      if (full > end - e.local || e.compSize > end - e.local - full) return count + 1;
      if (full > 30) return used;  // the name and extra come next
    }
    if (std::string_view(header).substr(30, e.nameLength) != dir.rawName(e)) return count + 1;
    startJob(job);
    phase = Phase::Data;
    dataLeft = e.compSize;
    if (dataLeft == 0) {
      if (items[job].pipe)
        items[job].pipe->end();
      else
        dispatch(job);
      open = kNoJob;
      phase = Phase::Skip;
    }
    return used;
  }
  // The entry's stored bytes.
  Item& item = items[job];
  const size_t used = static_cast<size_t>(std::min<uint64_t>(count, dataLeft));
  if (item.pipe)
    (void)item.pipe->write(data, used);  // false: its worker is done with it already
  else
    item.data.insert(item.data.end(), data, data + used);
  dataLeft -= used;
  if (dataLeft == 0) {
    if (item.pipe)
      item.pipe->end();
    else
      dispatch(job);
    open = kNoJob;
    phase = Phase::Skip;
  }
  return used;
}

void StreamExtract::Run::postProgress() {
  const uint64_t landed = extract->log().landed();
  const uint32_t count = static_cast<uint32_t>(std::min<size_t>(dir.entries.size(), UINT32_MAX));
  for (; posted < plan.jobs.size() && items[posted].turn <= landed; ++posted)
    if (progress) progress(plan.jobs[posted].name, plan.jobs[posted].index, count);
}

// Whatever was not handed to a worker is given up; workers finish theirs.
void StreamExtract::Run::end() {
  if (ended) return;
  ended = true;
  if (open != kNoJob) {
    Item& item = items[open];
    if (item.pipe) {
      item.pipe->abort();  // its worker fails it and deletes what it wrote
    } else {
      extract->budget().release(item.charge);
      std::vector<unsigned char>().swap(item.data);
    }
    open = kNoJob;
  }
  for (Item& item : items)
    if (!item.handled) {
      item.handled = true;
      extract->log().skip(item.seq);
    }
  pool->join();
}

bool StreamExtract::Run::stop(Failure* errorOut) {
  end();
  if (error.empty() && (extract->log().wait(&error) || error.empty())) error = zipCorrupt(name);
  setError(errorOut, error);
  return false;
}

StreamExtract::StreamExtract(ZipDirectory dir, std::wstring archiveName,
                             const ZipProgress& progress, const ExtractOptions& options)
    : run_(std::make_unique<Run>()) {
  run_->dir = std::move(dir);
  run_->name = std::move(archiveName);
  run_->progress = progress;
  run_->options = options;
}

StreamExtract::~StreamExtract() { abandon(); }

bool StreamExtract::streamable() const {
  const std::vector<DirectoryEntry>& entries = run_->dir.entries;
  for (size_t k = 0; k < entries.size(); ++k) {
    const DirectoryEntry& e = entries[k];
    // A method nothing decodes is refused by the plan, before any download.
    if ((e.method != 0 && e.method != 8 && decodesMethod(e.method)) || (e.flags & 1) != 0 ||
        (k > 0 && e.local <= entries[k - 1].local))
      return false;
  }
  return true;
}

bool StreamExtract::plan(const std::wstring& targetDir, const VolumeQuery& volume,
                         Failure* errorOut) {
  if (run_->planned || !streamable()) {
    setError(errorOut, zipCorrupt(run_->name));
    return false;
  }
  return run_->plan_(targetDir, volume, errorOut);
}

uint32_t StreamExtract::keptFiles() const { return run_->kept; }
uint64_t StreamExtract::keptBytes() const { return run_->keptBytes; }
const std::vector<ByteRange>& StreamExtract::ranges() const { return run_->ranges; }
uint64_t StreamExtract::bytesToFetch() const { return run_->toFetch; }
uint64_t StreamExtract::bytesFed() const { return run_->fed; }

uint64_t StreamExtract::nextOffset() const {
  const Run& r = *run_;
  if (r.range + 1 < r.ranges.size() && r.pos == r.ranges[r.range].end)
    return r.ranges[r.range + 1].first;
  return r.pos;
}

bool StreamExtract::feed(uint64_t at, const unsigned char* data, size_t count, Failure* errorOut) {
  Run& r = *run_;
  if (!r.planned || r.ended) {
    setError(errorOut, r.error.empty() ? zipCorrupt(r.name) : r.error);
    return false;
  }
  if (count == 0) return true;
  if (at != r.pos) {
    // Bytes the walk did not ask for are the caller's mistake; the run goes on.
    if (at != nextOffset() || at == r.pos) {
      setError(errorOut, zipCorrupt(r.name));
      return false;
    }
    ++r.range;
    r.seek(at);
  }
  while (count > 0) {
    if (r.range >= r.ranges.size() || r.pos >= r.ranges[r.range].end) {
      setError(errorOut, zipCorrupt(r.name));
      return false;
    }
    const size_t piece = static_cast<size_t>(std::min<uint64_t>(count, r.ranges[r.range].end - r.pos));
    const size_t used = r.step(data, piece);
    if (used > piece) {
      // A local header that disagrees with the directory: its entry writes nothing.
      const size_t job = r.jobOf[r.entry];
      r.items[job].handled = true;
      for (const std::wstring& path : r.extract->log().fail(r.items[job].seq, zipCorrupt(r.name)))
        deleteFile(path);
      return r.stop(errorOut);
    }
    r.pos += used;
    r.fed += used;
    data += used;
    count -= used;
  }
  r.postProgress();
  if (r.extract->log().failed()) return r.stop(errorOut);
  return true;
}

bool StreamExtract::finish(Failure* errorOut) {
  Run& r = *run_;
  if (!r.planned || r.ended) {
    setError(errorOut, r.error.empty() ? zipCorrupt(r.name) : r.error);
    return false;
  }
  if (!r.ranges.empty() && (r.range + 1 != r.ranges.size() || r.pos != r.ranges.back().end))
    return r.stop(errorOut);
  // Every range fed, yet an entry not handed over: its bytes never said
  // what the directory did. Never a success without its file, nor a wait
  // for a turn that will not come.
  if (r.open != kNoJob ||
      std::any_of(r.items.begin(), r.items.end(), [](const Run::Item& i) { return !i.handled; }))
    return r.stop(errorOut);
  LandingLog& log = r.extract->log();
  const uint32_t count = static_cast<uint32_t>(std::min<size_t>(r.dir.entries.size(), UINT32_MAX));
  for (; r.posted < r.plan.jobs.size(); ++r.posted) {
    if (!log.waitForTurn(r.items[r.posted].turn)) break;
    if (r.progress) r.progress(r.plan.jobs[r.posted].name, r.plan.jobs[r.posted].index, count);
  }
  r.end();
  if (!log.wait(&r.error)) {
    setError(errorOut, r.error);
    return false;
  }
  if (!r.plan.stop.empty()) {
    r.error = r.plan.stop;
    setError(errorOut, r.error);
    return false;
  }
  return true;
}

void StreamExtract::abandon() {
  if (run_->planned) run_->end();
}

}  // namespace korvan
