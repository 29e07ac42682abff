// A download into a file, resumed after breaks as HttpClient promises: the
// file sink, the resume state beside the loop, and the loop. Internal to
// core/http.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/http/http_common.h"
#include "core/os/file.h"

namespace korvan::http {

// Where a download stands between its attempts, and what an answer to a
// resume request means for the bytes kept. The sink tells it what each
// attempt brought; the loop asks it whether and how to go on.
class ResumeState {
 public:
  // How the last attempt ended.
  enum class Ended {
    NoAnswer,  // no answer arrived (the server is not back yet)
    Answered,  // an answer arrived and the attempt ended without a break
    Broke,     // the body broke off; what arrived is kept
    Changed,   // another version of the file answered: fetch it whole
  };
  // What to do with the answer to a resume request.
  enum class Verdict {
    Accept,     // a 206 that continues the bytes kept
    Restart,    // the whole file again (a 200), once
    StartOver,  // a 206 of another version: ask for the whole file, once
    Refuse,     // anything else: the bytes cannot be trusted
  };

  // The sink's side. An answer is in (before anything is decided on it).
  void answered() { ended_ = Ended::Answered; }
  // A 200 whose body is taken whole: resumes go to the URL that first sent
  // it, under this answer's validator, and must find the same validator.
  void wholeFile(const ResponseHead& head);
  // The answer to a resume request, with `kept` bytes of a file of `total`.
  Verdict judge(const ResponseHead& head, uint64_t kept, uint64_t total);
  void broke() { ended_ = Ended::Broke; }
  bool resuming() const { return resuming_; }
  // The failure an answer that does not fit fails with.
  const Failure& breakText() const { return breakText_; }

  // The loop's side.
  Ended ended() const { return ended_; }
  // The bytes kept may be continued: a length, a validator, at least one byte.
  bool canResume(uint64_t kept, uint64_t total) const {
    return total != 0 && !validator_.empty() && kept > 0;
  }
  // The next attempt: the rest after `kept` bytes (the whole file after
  // another version answered), failing with `breakText` when the answer
  // does not fit.
  Request next(uint64_t kept, const Failure& breakText);

 private:
  // The answer comes from another version of the file than the bytes kept.
  bool changed(const ResponseHead& head) const;
  // The one restart a download gets, when it is still there.
  bool restartOnce();

  std::wstring validator_;  // a strong ETag, else Last-Modified
  bool validatorIsEtag_ = false;
  std::wstring url_;
  Failure breakText_;
  Ended ended_ = Ended::NoAnswer;
  bool resuming_ = false;
  bool restarted_ = false;
  bool wholeAgain_ = false;  // the next request asks for the whole file
};

// The file one download writes: created once a 200 has arrived, written in
// blocks of kBlockSize with a report after each block (the last one
// shorter), and deleted on every way out unless finish() accepted the
// whole body. Answers to resume requests are taken as `resume` judges them.
class FileSink : public BodySink {
 public:
  FileSink(const std::wstring& path, const DownloadProgressCallback& onProgress, ResumeState& resume)
      : path_(path), onProgress_(onProgress), resume_(resume) {}
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  bool open(const ResponseHead& head, Failure* errorOut) override;
  bool write(const void* data, size_t count, Failure* errorOut) override;
  bool finish(Failure* errorOut) override;
  bool breakOff(BodyBreak kind, Failure* errorOut) override;

  uint64_t downloaded() const { return downloaded_; }
  uint64_t total() const { return total_; }
  // Bytes taken over all attempts: tells whether a resume brought any.
  uint64_t received() const { return received_; }

 private:
  bool openWhole(const ResponseHead& head, Failure* errorOut);
  bool flush(Failure* errorOut);

  std::wstring path_;
  const DownloadProgressCallback& onProgress_;
  ResumeState& resume_;
  File file_;
  std::vector<char> block_;
  size_t filled_ = 0;
  uint64_t total_ = 0;
  uint64_t downloaded_ = 0;
  uint64_t received_ = 0;
  bool partial_ = false;  // the file is there, not yet complete
};

// At most this many resumes per download (one that brings nothing counts
// twice).
inline constexpr int kResumeBudget = 5;
// "  Conexão interrompida; retomando a partir de D MB..."
Message resumeLine(uint64_t bytesKept);

// Carries out one GET (see the contract in http_common.h).
using Fetch = std::function<bool(const Request& request, BodySink& sink, Failure* errorOut)>;
// `first` into `path` through `fetch`, resumed after breaks. While `gate`
// (may be null) is held it waits there; the break that made is resumed at
// once and counts against no budget. A gate given up on fails the download
// with the last break's text.
bool download(const Fetch& fetch, const Request& first, const std::wstring& path,
              const DownloadProgressCallback& onProgress, std::chrono::milliseconds backoff,
              const DownloadLogCallback& onLog, Failure* errorOut, TransferGate* gate = nullptr);

}  // namespace korvan::http
