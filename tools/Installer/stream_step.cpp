// An online archive installed straight from the server: its directory read
// by range, then its entries extracted as their bytes arrive, with no
// temporary archive. Only a server that answers ranges of one fixed version
// of the file (a total length and a strong validator) is streamed from;
// anything else takes the download-then-extract flow.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <utility>

#include "core/http/http_client.h"
#include "core/os/diag_log.h"
#include "core/os/failure_cause.h"
#include "core/os/file.h"
#include "core/os/messages.h"
#include "core/zip/stream_extract.h"
#include "core/zip/zip_directory.h"
#include "install_job.h"
#include "notifications.h"
#include "progress_budget.h"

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

// The answer to a range of `version` starting at `first`; anything else
// (a 200 to If-Range, another total or validator) means the file changed.
bool sameVersion(const HttpProbeResult& a, const Version& version, uint64_t first) {
  return a.status == 206 && a.first == first && a.lengthKnown && a.length == version.total &&
         strongValidator(a) == version.validator;
}

// The first answer: whether to stream, and the archive's tail.
class TailReceiver final : public RangeReceiver {
 public:
  bool head(const HttpProbeResult& a, std::wstring*) override {
    status_ = a.status;
    verdict_ = streamVerdict(a);
    if (verdict_ != StreamVerdict::Streams) return false;
    version_ = {a.length, strongValidator(a)};
    first_ = a.first;
    return true;
  }
  bool bytes(const unsigned char* data, size_t count, std::wstring*) override {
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

// A range the directory needs beyond the tail.
class BytesReceiver final : public RangeReceiver {
 public:
  BytesReceiver(const Version& v, uint64_t at, unsigned char* out, uint32_t count)
      : version_(v), at_(at), out_(out), count_(count) {}
  bool head(const HttpProbeResult& a, std::wstring*) override {
    changed_ = !sameVersion(a, version_, at_);
    return !changed_;
  }
  bool bytes(const unsigned char* data, size_t count, std::wstring*) override {
    if (count > count_ - got_) return false;
    std::copy(data, data + count, out_ + got_);
    got_ += static_cast<uint32_t>(count);
    return true;
  }

  const Version& version_;
  uint64_t at_;
  unsigned char* out_;
  uint32_t count_, got_ = 0;
  bool changed_ = false;
};

// How one pass over the archive ended.
enum class Pass { Done, Failed, Changed, Fallback };

// The archive's share of the bar moves with the bytes fed; it never goes
// back, across breaks and a start over.
class StreamProgress {
 public:
  StreamProgress(int base, int span) : base_(base), span_(span) {}
  void report(uint64_t fed, uint64_t total) {
    if (total == 0) return;
    const int percent = base_ + static_cast<int>(static_cast<double>(span_) *
                                                 static_cast<double>(std::min(fed, total)) /
                                                 static_cast<double>(total));
    if (percent > shown_) {
      shown_ = percent;
      postProgress(percent);
    }
    if (fed - std::min(fed, lastLine_) > kSizeLineStep) {
      lastLine_ = fed;
      postLog(formatMessage(msg::kDownloadSize, {{"done", std::to_wstring(fed / kMiB)},
                                                 {"total", std::to_wstring(total / kMiB)}}));
    }
  }
  void restart() { lastLine_ = 0; }

 private:
  int base_, span_;
  int shown_ = -1;
  uint64_t lastLine_ = 0;
};

// The entries' bytes into the extraction, from `at` on.
class BodyReceiver final : public RangeReceiver {
 public:
  BodyReceiver(const Version& v, uint64_t at, StreamExtract& extract, StreamProgress& progress)
      : version_(v), at_(at), extract_(extract), progress_(progress) {}
  bool head(const HttpProbeResult& a, std::wstring*) override {
    changed_ = !sameVersion(a, version_, at_);
    return !changed_;
  }
  bool bytes(const unsigned char* data, size_t count, std::wstring* errorOut) override {
    if (!extract_.feed(at_ + got_, data, count, errorOut)) {
      extractFailed_ = true;
      return false;
    }
    got_ += count;
    progress_.report(extract_.bytesFed(), extract_.bytesToFetch());
    return true;
  }

  const Version& version_;
  uint64_t at_;
  StreamExtract& extract_;
  StreamProgress& progress_;
  uint64_t got_ = 0;
  bool changed_ = false;
  bool extractFailed_ = false;
};

void fail(const MessageDef& def, const std::wstring& reason) {
  const FailureKind cause = lastFailureCause().kind;
  postJobResult({false, formatMessage(def, {{"reason", reason}}), cause});
}

class ArchiveStreamer {
 public:
  ArchiveStreamer(const std::wstring& url, const std::wstring& installDir, int base, int span)
      : url_(url), installDir_(installDir), base_(base), span_(span), progress_(base, span) {}

  // One pass: the tail, the directory, the plan, then every range to fetch.
  Pass pass(bool first);

 private:
  Pass fetchRange(StreamExtract& extract, const ByteRange& range);
  // Feeds [from, end) out of the tail.
  Pass fromTail(StreamExtract& extract, uint64_t from, uint64_t end);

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
  std::wstring error_;
  const std::chrono::milliseconds backoff_ = HttpTimeouts{}.resumeBackoff;
};

Pass ArchiveStreamer::pass(bool first) {
  TailReceiver tail;
  std::wstring err;
  clearFailureCause();
  RangeEnd tailEnd = client_.getRange(url_, kTailBytes, 0, L"", tail, &err, true);
  // A tail that breaks off is asked for again, as a download resumes.
  for (int used = 0; tailEnd == RangeEnd::Broke && tail.verdict_ == StreamVerdict::Streams &&
                     used < kResumeBudget;
       ++used) {
    std::this_thread::sleep_for(backoff_ * (1 << used));
    postLog(formatMessage(msg::kDownloadResume, {{"mb", L"0"}}));
    tail = TailReceiver();
    err.clear();
    tailEnd = client_.getRange(url_, kTailBytes, 0, L"", tail, &err, true);
  }
  // No answer, or an answer a download would fail on too (404, 500, ...):
  // the same text now, without asking the server a second time. A range
  // that cannot be satisfied (an empty file) is the download's to judge.
  const bool refused = tailEnd == RangeEnd::Declined && tail.status_ >= 400 && tail.status_ != 416;
  if (first && (tailEnd == RangeEnd::NoAnswer || refused)) {
    if (refused) {
      noteFailureCause({FailureKind::Unknown, "HTTP", tail.status_});
      err = formatMessage(msg::kHttpStatus, {{"status", std::to_wstring(tail.status_)}, {"url", url_}});
    }
    fail(msg::kFailDownload, err);
    return Pass::Failed;
  }
  if (tailEnd != RangeEnd::Done || tail.first_ + tail.tail_.size() != tail.version_.total) {
    // The download flow meets the same server and reports what it finds.
    if (first) {
      diagLog({"stream: not streamed (verdict ", std::to_string(static_cast<int>(tail.verdict_)),
               ", answer ", std::to_string(static_cast<int>(tailEnd)), ")"});
      return Pass::Fallback;
    }
    fail(msg::kFailDownload, err.empty() ? formatMessage(msg::kHttpChanged, {{"url", url_}}) : err);
    return Pass::Failed;
  }
  version_ = tail.version_;
  tail_ = tail.tail_;
  tailAt_ = tail.first_;

  bool changed = false;
  RangedBytes bytes(version_.total, std::move(tail.tail_),
                    [&](uint64_t at, uint32_t count, unsigned char* out) {
                      BytesReceiver r(version_, at, out, count);
                      std::wstring e;
                      const RangeEnd end = client_.getRange(url_, at, at + count - 1,
                                                            version_.validator, r, &e);
                      changed = changed || r.changed_;
                      if (end == RangeEnd::Done && r.got_ == count) return true;
                      if (!r.changed_ && error_.empty()) error_ = e;
                      return false;
                    });
  ZipDirectory dir;
  if (!readDirectory(bytes, &dir)) {
    if (changed) return Pass::Changed;
    if (!error_.empty()) {
      fail(msg::kFailDownload, error_);
      return Pass::Failed;
    }
    fail(msg::kFailExtract, zipCorrupt(url_));
    return Pass::Failed;
  }

  const size_t entries = dir.entries.size();
  auto extract = std::make_unique<StreamExtract>(
      std::move(dir), url_, [](const std::wstring& name, uint32_t index, uint32_t count) {
        if (index % 200 == 0)
          postLog(formatMessage(msg::kExtractEntry, {{"index", std::to_wstring(index + 1)},
                                                     {"count", std::to_wstring(count)},
                                                     {"entry", name}}));
      },
      streamOptions());
  if (!extract->streamable()) {
    diagLog({"stream: not streamed (entries only the archive reader decodes)"});
    return first ? Pass::Fallback : Pass::Changed;
  }
  clearFailureCause();
  if (!extract->plan(installDir_, availableBytesOnVolume, &err)) {
    fail(msg::kFailExtract, err);
    return Pass::Failed;
  }
  if (extract->keptFiles() > 0) {
    postLog(formatMessage(msg::kDownloadKept,
                          {{"files", std::to_wstring(extract->keptFiles())},
                           {"fetch", std::to_wstring(extract->bytesToFetch() / kMiB)},
                           {"total", std::to_wstring(version_.total / kMiB)}}));
  }
  diagLog({"stream: ", std::to_string(entries), " entries, ",
           std::to_string(extract->keptFiles()), " kept, ", std::to_string(extract->ranges().size()),
           " ranges, ", std::to_string(extract->bytesToFetch()), " of ",
           std::to_string(version_.total), " bytes to fetch"});
  progress_.restart();
  for (const ByteRange& range : extract->ranges()) {
    const Pass p = fetchRange(*extract, range);
    if (p != Pass::Done) {
      extract->abandon();
      return p;
    }
  }
  progress_.report(extract->bytesToFetch(), extract->bytesToFetch());
  postLog(std::wstring(msg::kDownloadDone.pt));
  postStatus(std::wstring(msg::kStatusExtract.pt));
  clearFailureCause();
  if (!extract->finish(&err)) {
    fail(msg::kFailExtract, err);
    return Pass::Failed;
  }
  postLog(std::wstring(msg::kExtractDone.pt));
  postProgress(base_ + span_);
  return Pass::Done;
}

Pass ArchiveStreamer::fetchRange(StreamExtract& extract, const ByteRange& range) {
  // What the tail holds is not asked for again.
  const uint64_t netEnd = std::min(range.end, std::max(range.first, tailAt_));
  std::wstring breakText;
  int used = 0;
  for (bool resuming = false;; resuming = true) {
    const uint64_t at = resuming ? extract.nextOffset() : range.first;
    if (at >= netEnd) return fromTail(extract, netEnd, range.end);
    if (resuming) {
      if (used >= kResumeBudget) break;
      std::this_thread::sleep_for(backoff_ * (1 << std::min(used, 4)));
      postLog(formatMessage(msg::kDownloadResume, {{"mb", std::to_wstring(extract.bytesFed() / kMiB)}}));
    }
    BodyReceiver r(version_, at, extract, progress_);
    std::wstring err;
    clearFailureCause();
    const RangeEnd end = client_.getRange(url_, at, netEnd - 1, version_.validator, r, &err);
    if (end == RangeEnd::Done && extract.nextOffset() >= netEnd)
      return fromTail(extract, netEnd, range.end);
    if (r.changed_) return Pass::Changed;
    if (r.extractFailed_) {
      fail(msg::kFailExtract, err);
      return Pass::Failed;
    }
    if (!err.empty()) breakText = err;
    // A resume that brings nothing counts twice, as for a download.
    if (resuming) used += r.got_ > 0 ? 1 : 2;
  }
  fail(msg::kFailDownload, breakText.empty() ? std::wstring(kDownloadReadFailed) : breakText);
  return Pass::Failed;
}

Pass ArchiveStreamer::fromTail(StreamExtract& extract, uint64_t from, uint64_t end) {
  if (from >= end) return Pass::Done;
  std::wstring err;
  clearFailureCause();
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
                            const std::wstring& statusText, int base, int span) {
  postStatus(statusText);
  postLog(formatMessage(msg::kDownloadStart, {{"url", url}}));
  ArchiveStreamer streamer(url, installDir, base, span);
  Pass p = streamer.pass(true);
  // The file changed on the server: the archive is read again from its
  // directory, once; files already in place from the first pass are kept
  // only where they match the new one.
  if (p == Pass::Changed) {
    diagLog({"stream: the file changed on the server; starting over"});
    p = streamer.pass(false);
    if (p == Pass::Changed) {
      fail(msg::kFailDownload, formatMessage(msg::kHttpChanged, {{"url", url}}));
      return StreamOutcome::Failed;
    }
  }
  switch (p) {
    case Pass::Done: return StreamOutcome::Done;
    case Pass::Fallback: return StreamOutcome::Fallback;
    default: return StreamOutcome::Failed;
  }
}

}  // namespace korvan
