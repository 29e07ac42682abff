#include "core/http/http_download.h"

#include <algorithm>
#include <thread>

#include "core/http/http_messages.h"
#include "core/os/os_messages.h"

namespace korvan::http {

void ResumeState::wholeFile(const ResponseHead& head) {
  // If-Range takes only a strong validator: a weak ETag does not say the
  // bytes are the same.
  validatorIsEtag_ = isStrongEtag(head.etag);
  validator_ = std::wstring(trimBlanks(validatorIsEtag_ ? head.etag : head.lastModified));
  if (url_.empty()) url_ = head.finalUrl;
  wholeAgain_ = false;
}

bool ResumeState::changed(const ResponseHead& head) const {
  // A server that ignores If-Range answers with a range of whatever it has
  // now; an answer without the validator says nothing either way.
  const std::wstring_view now = trimBlanks(validatorIsEtag_ ? head.etag : head.lastModified);
  return !now.empty() && now != validator_;
}

bool ResumeState::restartOnce() {
  if (restarted_) return false;
  restarted_ = true;
  return true;
}

ResumeState::Verdict ResumeState::judge(const ResponseHead& head, uint64_t kept, uint64_t total) {
  // Asked for the whole file: only the whole file will do.
  if (wholeAgain_) return head.status == 200 ? Verdict::Restart : Verdict::Refuse;
  if (head.status == 206) {
    uint64_t first = 0;
    uint64_t whole = 0;
    const bool parsed = parseContentRange(head.contentRange, &first, &whole);
    // Another version of the file: its bytes must not be spliced onto ours.
    if (changed(head) || (parsed && whole != total)) {
      if (!restartOnce()) return Verdict::Refuse;
      ended_ = Ended::Changed;
      wholeAgain_ = true;
      return Verdict::StartOver;
    }
    return parsed && first == kept ? Verdict::Accept : Verdict::Refuse;
  }
  // The server ignored the range, or the file changed: start over, once.
  if (head.status == 200 && restartOnce()) return Verdict::Restart;
  return Verdict::Refuse;
}

Request ResumeState::next(uint64_t kept, const Failure& breakText) {
  resuming_ = true;
  ended_ = Ended::NoAnswer;
  breakText_ = breakText;
  if (wholeAgain_) return Request{url_, {}, false};
  return Request{url_,
                 kRangeHeader + std::to_wstring(kept) + L"-\r\n" + kIfRangeHeader + validator_,
                 false};
}

FileSink::~FileSink() {
  if (partial_) {
    file_.close();
    deleteFile(path_);
  }
}

bool FileSink::open(const ResponseHead& head, Failure* errorOut) {
  resume_.answered();
  // Compressed bytes are no part of the archive, whole or resumed.
  if (!refuseEncoded(head, errorOut)) return false;
  if (!resume_.resuming()) return openWhole(head, errorOut);
  switch (resume_.judge(head, downloaded_, total_)) {
    case ResumeState::Verdict::Accept:
      return true;
    case ResumeState::Verdict::Restart:
      file_.close();
      return openWhole(head, errorOut);
    case ResumeState::Verdict::StartOver:  // the whole file comes next
    case ResumeState::Verdict::Refuse:
      break;
  }
  setError(errorOut, resume_.breakText());
  return false;
}

bool FileSink::openWhole(const ResponseHead& head, Failure* errorOut) {
  if (head.status != 200) {
    setError(errorOut, statusMessage(head.status, head.url));
    return false;
  }
  file_ = File::createWrite(path_);
  if (!file_) {
    setError(errorOut, Failure(msg::kFileCreate).arg("path", path_).because(lastFailureCause()));
    return false;
  }
  partial_ = true;
  total_ = head.length();
  downloaded_ = 0;
  block_.resize(kBlockSize);
  resume_.wholeFile(head);
  return true;
}

bool FileSink::write(const void* data, size_t count, Failure* errorOut) {
  // Whole blocks whatever size the stack hands over, so that writes and
  // reports keep one pace on every backend.
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    const size_t room = std::min<size_t>(count, kBlockSize - filled_);
    std::copy_n(bytes, room, block_.data() + filled_);
    filled_ += room;
    bytes += room;
    count -= room;
    if (filled_ == kBlockSize && !flush(errorOut)) return false;
  }
  return true;
}

bool FileSink::flush(Failure* errorOut) {
  if (filled_ == 0) return true;
  const auto count = static_cast<uint32_t>(filled_);
  filled_ = 0;
  uint32_t done = 0;
  if (!file_.write(block_.data(), count, &done) || done != count) {
    setError(errorOut, Failure(msg::kHttpWrite).arg("path", path_).because(lastFailureCause()));
    return false;
  }
  downloaded_ += count;
  received_ += count;
  if (onProgress_) onProgress_(DownloadProgressChunk{downloaded_, total_});
  return true;
}

bool FileSink::finish(Failure* errorOut) {
  if (!flush(errorOut)) return false;
  // A dropped connection must not hand a truncated archive to extraction.
  if (total_ != 0 && downloaded_ < total_) return breakOff(BodyBreak::Short, errorOut);
  file_.close();
  partial_ = false;
  return true;
}

bool FileSink::breakOff(BodyBreak kind, Failure* errorOut) {
  // What arrived before the break is on disk and reported.
  if (!flush(errorOut)) return false;
  resume_.broke();
  setError(errorOut, breakMessage(kind, total_, msg::kHttpReadDownload));
  return false;
}

Message resumeLine(uint64_t bytesKept) {
  return Message(msg::kDownloadResume).num("mb", bytesKept >> 20);
}

bool download(const Fetch& fetch, const Request& first, const std::wstring& path,
              const DownloadProgressCallback& onProgress, std::chrono::milliseconds backoff,
              const DownloadLogCallback& onLog, Failure* errorOut, TransferGate* gate) {
  ResumeState resume;
  FileSink sink(path, onProgress, resume);
  Failure error;
  uint32_t holds = gate ? gate->holds() : 0;
  // The last fetch ended because of a hold (the gate may be open again).
  const auto heldUp = [&] {
    const bool changed = gate && gate->holds() != holds;
    if (gate) holds = gate->holds();
    return changed || isHeld(gate);
  };
  bool ok = fetch(first, sink, &error);
  // Held before a byte was kept: nothing to resume, the first request again.
  bool held = !ok && heldUp();
  while (held && !ok && !resume.canResume(sink.downloaded(), sink.total())) {
    if (!gate->wait()) {
      setError(errorOut, error);
      return false;
    }
    error = {};
    ok = fetch(first, sink, &error);
    held = !ok && heldUp();
  }
  if (ok) return true;
  if (resume.ended() != ResumeState::Ended::Broke) {
    setError(errorOut, error);
    return false;
  }
  // A final failure gives the last break's own text.
  Failure breakText = error;
  int used = 0;
  while (resume.canResume(sink.downloaded(), sink.total()) && used < kResumeBudget) {
    if (held) {
      // A pause: no wait beyond it, no line, nothing counted.
      if (!gate->wait()) break;
    } else {
      std::this_thread::sleep_for(backoff * (1 << used));
      if (onLog) onLog(resumeLine(sink.downloaded()));
    }
    const uint64_t before = sink.received();
    error = {};
    if (fetch(resume.next(sink.downloaded(), breakText), sink, &error)) return true;
    // Another version of the file answered: ask for it whole at once.
    if (resume.ended() == ResumeState::Ended::Changed) {
      error = {};
      if (fetch(resume.next(sink.downloaded(), breakText), sink, &error)) return true;
    }
    held = heldUp();
    if (!held) used += sink.received() > before ? 1 : 2;
    // No answer at all: the server is not back yet (or the pause came
    // first), try again.
    if (resume.ended() == ResumeState::Ended::NoAnswer) continue;
    if (!held) breakText = error;
    // The answer did not fit the bytes kept, or the file failed.
    if (resume.ended() == ResumeState::Ended::Answered) break;
  }
  setError(errorOut, breakText);
  return false;
}

}  // namespace korvan::http
