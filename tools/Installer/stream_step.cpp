// An online archive installed straight from the server: its directory read
// by range, then its entries extracted as their bytes arrive, with no
// temporary archive. Only a server that answers ranges of one fixed version
// of the file (a total length and a strong validator) is streamed from;
// anything else takes the download-then-extract flow.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "core/http/http_client.h"
#include "core/http/http_messages.h"
#include "core/os/diag_log.h"
#include "core/os/error_text.h"
#include "core/os/failure.h"
#include "core/os/file.h"
#include "core/os/messages.h"
#include "core/zip/seal.h"
#include "core/zip/stream_extract.h"
#include "core/zip/zip_directory.h"
#include "install_job.h"
#include "job_messages.h"
#include "notifications.h"
#include "pause_gate.h"
#include "progress_budget.h"
#include "transfer_meter.h"

namespace korvan {

namespace {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kSizeLineStep = 5 * kMiB;
// The end records with the longest comment, the zip64 records, and most
// directories: one request answers whether to stream and brings them.
constexpr uint64_t kTailBytes = 256 * 1024;
// Breaks while streaming are resumed as a download's are.
constexpr int kResumeBudget = 5;
// Entry bytes held in memory waiting for a writer. A fast network outpaces
// the writers and fills whatever is allowed; holding more buys no speed (the
// connection waits while the writers catch up), only memory.
ExtractOptions streamOptions() {
  ExtractOptions options;
  options.inFlightBytes = 16 * kMiB;
  return options;
}

// The one version of the archive a run reads: every answer must be of it.
struct Version {
  uint64_t total = 0;
  std::wstring validator;
};

// The first answer: whether to stream, and the archive's tail.
class TailReceiver final : public RangeReceiver {
 public:
  bool head(const HttpProbeResult& a, Failure*) override {
    status_ = a.status;
    verdict_ = streamVerdict(a);
    if (verdict_ != StreamVerdict::Streams) return false;
    version_ = {a.length, strongValidator(a)};
    first_ = a.first;
    return true;
  }
  bool bytes(const unsigned char* data, size_t count, Failure*) override {
    if (tail_.size() + count > kTailBytes) return false;  // more than asked for
    tail_.append(reinterpret_cast<const char*>(data), count);
    return true;
  }

  StreamVerdict verdict_ = StreamVerdict::NoRange;
  long status_ = 0;
  Version version_;
  uint64_t first_ = 0;
  std::string tail_;
};

// How one pass over the archive, or one span of it, ended.
enum class Pass {
  Done,
  Failed,    // the streamer's failure says why
  Changed,   // another version answered: read the archive again
  Fallback,  // not streamed: the download-first flow takes it
};

// Bytes [at, end) of the version, as one ranged answer brings them: only a
// 206 of that version starting at `at` is taken, and nothing past `end`.
class SpanReceiver final : public RangeReceiver {
 public:
  using Take =
      std::function<bool(uint64_t at, const unsigned char* data, size_t count, Failure* errorOut)>;
  SpanReceiver(const Version& v, uint64_t at, uint64_t end, const Take& take)
      : version_(v), pos_(at), end_(end), take_(take) {}
  bool head(const HttpProbeResult& a, Failure*) override {
    head_ = a;
    answer_ = judgeRangeAnswer(a, version_.total, version_.validator, pos_);
    return answer_ == RangeAnswer::Same && !isEncoded(a);
  }
  bool bytes(const unsigned char* data, size_t count, Failure* errorOut) override {
    // A server may send more than asked for: take what was asked, stop there.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, end_ - pos_));
    if (n > 0 && !take_(pos_, data, n, errorOut)) {
      takeFailed_ = true;
      return false;
    }
    pos_ += n;
    return n == count;
  }

  const Version& version_;
  uint64_t pos_, end_;
  const Take& take_;
  HttpProbeResult head_;
  RangeAnswer answer_ = RangeAnswer::Refused;
  bool takeFailed_ = false;
};

// The archive's share of the bar moves with the bytes fed; it never goes
// back, across breaks and a start over.
class StreamProgress {
 public:
  StreamProgress(int base, int span, const PauseGate* gate)
      : base_(base), span_(span), meter_(gate) {}
  void report(uint64_t fed, uint64_t total) {
    if (total == 0) return;
    const int percent = base_ + static_cast<int>(static_cast<double>(span_) *
                                                 static_cast<double>(std::min(fed, total)) /
                                                 static_cast<double>(total));
    // A percent is worth posting when it rises, the figures when they move.
    if (percent > shown_ || meter_.sampleDue()) {
      shown_ = std::max(shown_, percent);
      meter_.report(shown_, std::min(fed, total));
    }
    if (fed - std::min(fed, lastLine_) > kSizeLineStep) {
      lastLine_ = fed;
      postLog(Message(msg::kDownloadSize).num("done", fed / kMiB).num("total", total / kMiB));
    }
  }
  // A pass starts fetching `total` bytes.
  void restart(uint64_t total) {
    lastLine_ = 0;
    meter_.begin(total);
  }

 private:
  int base_, span_;
  int shown_ = -1;
  uint64_t lastLine_ = 0;
  TransferMeter meter_;
};

class ArchiveStreamer {
 public:
  ArchiveStreamer(const std::wstring& url, const std::wstring& installDir, int base, int span,
                  PauseGate* gate)
      : url_(url), installDir_(installDir), base_(base), span_(span), progress_(base, span, gate),
        gate_(gate) {
    client_.setGate(gate);
  }

  // One pass: the tail, the directory, the plan, then every range to fetch.
  Pass pass(bool first);
  // Why a pass failed.
  const Failure& failure() const { return failure_; }

 private:
  void fail(const MessageDef& def, Failure reason) {
    failure_ = Failure::wrap(def, "reason", std::move(reason));
  }

  // [from, end) of the archive into `take`, resumed after breaks.
  Pass fetchSpan(uint64_t from, uint64_t end, const SpanReceiver::Take& take);
  Pass fetchRange(StreamExtract& extract, const ByteRange& range);
  // Feeds [from, end) out of the tail.
  Pass fromTail(StreamExtract& extract, uint64_t from, uint64_t end);
  // Waits while the player holds the download: false (the failure noted)
  // when the job is to stop instead.
  bool waitWhileHeld(const Failure& breakText);
  uint32_t holds() const { return gate_ ? gate_->holds() : 0; }
  // A request that ended while, or after, the gate was held since `before`
  // ended because of it.
  bool heldSince(uint32_t before) const { return isHeld(gate_) || holds() != before; }

  HttpClient client_;
  const std::wstring& url_;
  const std::wstring& installDir_;
  int base_, span_;
  StreamProgress progress_;
  Version version_;
  // The archive's last bytes, as the first answer brought them: the ranges
  // they cover are fed from here, not asked for again.
  std::string tail_;
  uint64_t tailAt_ = 0;
  // The extraction being fed, whose bytes a resume line counts.
  StreamExtract* feeding_ = nullptr;
  const std::chrono::milliseconds backoff_ = HttpTimeouts{}.resumeBackoff;
  PauseGate* gate_;
  Failure failure_;
};

bool ArchiveStreamer::waitWhileHeld(const Failure& breakText) {
  if (!gate_ || gate_->wait()) return true;
  fail(msg::kFailDownload, breakText.empty() ? Failure(msg::kHttpReadDownload) : breakText);
  return false;
}

const char* unservableReason(RangeAnswer a) {
  switch (a) {
    case RangeAnswer::Whole: return "a range was answered with the whole file (200, same validator)";
    case RangeAnswer::Multipart: return "a range was answered without a plain Content-Range (multipart)";
    case RangeAnswer::Shifted: return "a 206 named other bytes than those asked for";
    default: return "";
  }
}

// A short but well-formed 206 is progress: the rest is asked for at once.
// A break resumes at the next byte as a download does (kResumeBudget tries,
// waits doubling from resumeBackoff; a resume that brings nothing counts
// twice).
Pass ArchiveStreamer::fetchSpan(uint64_t from, uint64_t end, const SpanReceiver::Take& take) {
  uint64_t pos = from;
  Failure breakText;
  int used = 0;
  bool resuming = false;
  bool paused = false;  // the last break was the player's pause
  while (pos < end) {
    if (paused || isHeld(gate_)) {
      // A pause: resumed at once when it ends, with no line and no count.
      if (!waitWhileHeld(breakText)) return Pass::Failed;
      paused = false;
      resuming = false;  // the next answer starts afresh, as the first did
    } else if (resuming) {
      if (used >= kResumeBudget) {
        fail(msg::kFailDownload, breakText.empty() ? Failure(msg::kHttpReadDownload) : breakText);
        return Pass::Failed;
      }
      std::this_thread::sleep_for(backoff_ * (1 << std::min(used, 4)));
      const uint64_t kept = feeding_ ? feeding_->bytesFed() : 0;
      postLog(Message(msg::kDownloadResume).num("mb", kept / kMiB));
    }
    SpanReceiver r(version_, pos, end, take);
    Failure err;
    const uint32_t holdsBefore = holds();
    const RangeEnd ended = client_.getRange(url_, pos, end - 1, version_.validator, r, &err);
    const uint64_t got = r.pos_ - pos;
    pos = r.pos_;
    if (r.takeFailed_) {
      fail(msg::kFailExtract, err);
      return Pass::Failed;
    }
    if (r.answer_ == RangeAnswer::Changed) return Pass::Changed;
    if (unservable(r.answer_)) {
      diagLog({"stream: the server does not serve one version by ranges (",
               unservableReason(r.answer_), "): downloading the whole archive first"});
      return Pass::Fallback;
    }
    if (r.answer_ == RangeAnswer::Same && isEncoded(r.head_)) {
      fail(msg::kFailDownload,
           Failure(msg::kHttpEncoded).arg("encoding", r.head_.contentEncoding).arg("url", url_));
      return Pass::Failed;
    }
    if (pos >= end) break;
    // Ended cleanly where its Content-Range said, short of what was asked:
    // the server sends ranges in parts, and this is no break.
    if (ended == RangeEnd::Done && got > 0 && r.head_.last + 1 == pos) {
      resuming = false;
      continue;
    }
    if (r.answer_ == RangeAnswer::Refused && ended == RangeEnd::Declined) {
      const long status = r.head_.status;
      err = Failure(msg::kHttpStatus)
                .num("status", static_cast<uint64_t>(status))
                .arg("url", url_)
                .because({FailureKind::Unknown, "HTTP", status});
      // A server error may pass; a refusal (404, 403) will not.
      const bool passing = status >= 500 || status == 408 || status == 429;
      if (!passing) {
        fail(msg::kFailDownload, err);
        return Pass::Failed;
      }
    }
    if (heldSince(holdsBefore)) {
      paused = true;
      continue;
    }
    if (!err.empty()) breakText = err;
    if (resuming) used += got > 0 ? 1 : 2;
    resuming = true;
  }
  return Pass::Done;
}

Pass ArchiveStreamer::pass(bool first) {
  TailReceiver tail;
  Failure err;
  if (gate_) gate_->downloading(true);
  uint32_t holdsBefore = holds();
  RangeEnd tailEnd = client_.getRange(url_, kTailBytes, 0, L"", tail, &err, true);
  // Paused before the tail was in: asked for again once it ends.
  while (tailEnd != RangeEnd::Done && heldSince(holdsBefore)) {
    if (!waitWhileHeld(err)) return Pass::Failed;
    tail = TailReceiver();
    err = {};
    holdsBefore = holds();
    tailEnd = client_.getRange(url_, kTailBytes, 0, L"", tail, &err, true);
  }
  // A tail that breaks off is asked for again, as a download resumes.
  for (int used = 0; tailEnd == RangeEnd::Broke && tail.verdict_ == StreamVerdict::Streams &&
                     used < kResumeBudget;
       ++used) {
    std::this_thread::sleep_for(backoff_ * (1 << used));
    postLog(Message(msg::kDownloadResume).num("mb", 0));
    tail = TailReceiver();
    err = {};
    tailEnd = client_.getRange(url_, kTailBytes, 0, L"", tail, &err, true);
  }
  // No answer, or an answer a download would fail on too (404, 500, ...):
  // the same text now, without asking the server a second time. A range
  // that cannot be satisfied (an empty file) is the download's to judge.
  const bool refused = tailEnd == RangeEnd::Declined && tail.status_ >= 400 && tail.status_ != 416;
  if (tailEnd == RangeEnd::NoAnswer || refused || (!first && tailEnd == RangeEnd::Broke)) {
    if (refused) {
      err = Failure(msg::kHttpStatus)
                .num("status", static_cast<uint64_t>(tail.status_))
                .arg("url", url_)
                .because({FailureKind::Unknown, "HTTP", tail.status_});
    }
    fail(msg::kFailDownload, err);
    return Pass::Failed;
  }
  if (tailEnd != RangeEnd::Done || tail.first_ + tail.tail_.size() != tail.version_.total) {
    // The download flow meets the same server and reports what it finds.
    diagLog({"stream: not streamed (verdict ", std::to_string(static_cast<int>(tail.verdict_)),
             ", answer ", std::to_string(static_cast<int>(tailEnd)), first ? ")" : ", second pass)"});
    return Pass::Fallback;
  }
  version_ = tail.version_;
  tail_ = tail.tail_;
  tailAt_ = tail.first_;

  // The directory's bytes before the tail, resumed as the entries' are.
  Pass dirPass = Pass::Done;
  RangedBytes bytes(
      version_.total, std::move(tail.tail_), [&](uint64_t at, uint32_t count, unsigned char* out) {
        dirPass = fetchSpan(at, at + count,
                            [&](uint64_t p, const unsigned char* data, size_t n, Failure*) {
                              std::copy(data, data + n, out + (p - at));
                              return true;
                            });
        return dirPass == Pass::Done;
      });
  ZipDirectory dir;
  if (!readDirectory(bytes, &dir)) {
    if (dirPass != Pass::Done) return dirPass;
    fail(msg::kFailExtract, zipCorrupt(url_));
    return Pass::Failed;
  }
  // The directory as it came, hashed before anything is planned: the URL's
  // seal covers it, and it covers every entry.
  ExtractOptions options = streamOptions();
  Sha256Digest carried;
  if (readUrlSeal(url_, &carried) == UrlSeal::Sealed) {
    Sha256Digest computed;
    const bool hashed = directorySeal(dir, bytes, &computed);
    if (!hashed && dirPass != Pass::Done) return dirPass;
    if (!directoryMatchesSeal(url_, carried, hashed ? &computed : nullptr, &failure_))
      return Pass::Failed;
    options.sealed = true;
  }

  const size_t entries = dir.entries.size();
  auto extract = std::make_unique<StreamExtract>(
      std::move(dir), url_, [](const std::wstring& name, uint32_t index, uint32_t count) {
        if (index % 200 == 0)
          postLog(Message(msg::kExtractEntry)
                      .num("index", index + 1uLL)
                      .num("count", count)
                      .arg("entry", name));
      },
      options);
  if (!extract->streamable()) {
    diagLog({"stream: not streamed (entries only the archive reader decodes)"});
    return Pass::Fallback;
  }
  if (!extract->plan(installDir_, availableBytesOnVolume, &err)) {
    fail(msg::kFailExtract, err);
    return Pass::Failed;
  }
  if (extract->keptFiles() > 0) {
    postLog(Message(msg::kDownloadKept)
                .num("files", extract->keptFiles())
                .num("fetch", extract->bytesToFetch() / kMiB)
                .num("total", version_.total / kMiB));
  }
  diagLog({"stream: ", std::to_string(entries), " entries, ",
           std::to_string(extract->keptFiles()), " kept, ", std::to_string(extract->ranges().size()),
           " ranges, ", std::to_string(extract->bytesToFetch()), " of ",
           std::to_string(version_.total), " bytes to fetch"});
  progress_.restart(extract->bytesToFetch());
  feeding_ = extract.get();
  for (const ByteRange& range : extract->ranges()) {
    const Pass p = fetchRange(*extract, range);
    if (p != Pass::Done) {
      extract->abandon();
      feeding_ = nullptr;
      return p;
    }
  }
  feeding_ = nullptr;
  // Every byte is in: nothing left to pause while the writers finish.
  if (gate_) gate_->downloading(false);
  progress_.report(extract->bytesToFetch(), extract->bytesToFetch());
  postLog(msg::kDownloadDone);
  postStatus(msg::kStatusExtract);
  if (!extract->finish(&err)) {
    fail(msg::kFailExtract, err);
    return Pass::Failed;
  }
  postLog(msg::kExtractDone);
  postJobProgress(base_ + span_);
  return Pass::Done;
}

Pass ArchiveStreamer::fetchRange(StreamExtract& extract, const ByteRange& range) {
  // What the tail holds is not asked for again.
  const uint64_t netEnd = std::min(range.end, std::max(range.first, tailAt_));
  if (range.first < netEnd) {
    const Pass p =
        fetchSpan(range.first, netEnd,
                  [&](uint64_t at, const unsigned char* data, size_t count, Failure* errorOut) {
                    if (!extract.feed(at, data, count, errorOut)) return false;
                    progress_.report(extract.bytesFed(), extract.bytesToFetch());
                    return true;
                  });
    if (p != Pass::Done) return p;
  }
  return fromTail(extract, netEnd, range.end);
}

Pass ArchiveStreamer::fromTail(StreamExtract& extract, uint64_t from, uint64_t end) {
  if (from >= end) return Pass::Done;
  Failure err;
  if (!extract.feed(from, reinterpret_cast<const unsigned char*>(tail_.data()) + (from - tailAt_),
                    static_cast<size_t>(end - from), &err)) {
    fail(msg::kFailExtract, err);
    return Pass::Failed;
  }
  progress_.report(extract.bytesFed(), extract.bytesToFetch());
  return Pass::Done;
}

}  // namespace

StreamOutcome runStreamStep(const std::wstring& url, const std::wstring& installDir,
                            const Message& statusText, int base, int span, Failure* errorOut,
                            PauseGate* gate) {
  postStatus(statusText);
  postLog(Message(msg::kDownloadStart).arg("url", url));
  // However the step ends, its download does too.
  struct Ended {
    PauseGate* gate;
    ~Ended() {
      if (gate) gate->downloading(false);
    }
  } ended{gate};
  ArchiveStreamer streamer(url, installDir, base, span, gate);
  Pass p = streamer.pass(true);
  // The file changed on the server: the archive is read again from its
  // directory, once; files already in place from the first pass are kept
  // only where they match the new one.
  if (p == Pass::Changed) {
    diagLog({"stream: the file changed on the server; starting over"});
    p = streamer.pass(false);
    // Yet another version: the server's answers vary per request (nodes
    // behind a balancer that disagree). It cannot be streamed from, but a
    // whole download still works.
    if (p == Pass::Changed) {
      diagLog({"stream: another version answered again; the server's validator or length varies "
               "per request: downloading the whole archive first"});
      p = Pass::Fallback;
    }
  }
  switch (p) {
    case Pass::Done: return StreamOutcome::Done;
    case Pass::Fallback: return StreamOutcome::Fallback;
    default:
      setError(errorOut, streamer.failure());
      return StreamOutcome::Failed;
  }
}

}  // namespace korvan
