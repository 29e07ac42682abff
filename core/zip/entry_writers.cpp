#include "core/zip/entry_writers.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <utility>

#include "core/os/error_text.h"

namespace korvan {

std::wstring extractFailed(const std::wstring& dest) {
  std::wstring text(L"falha ao extrair ");
  text += dest;
  text += L" do zip";
  return text;
}

File createBeside(const std::wstring& destPath, std::wstring* part) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    *part = destPath + L".korvan-part";
    if (attempt > 0) *part += std::to_wstring(attempt);
    File out = File::createNew(*part);
    if (!out && attempt == 0) {
      const wchar_t separators[] = {L'/', kPathSeparator, L'\0'};
      const size_t cut = destPath.find_last_of(separators);
      if (cut != std::wstring::npos && cut > 0 && createDirectories(destPath.substr(0, cut)))
        out = File::createNew(*part);
    }
    if (out) return out;
  }
  return File();
}

namespace {

// What a queued file holds beyond its bytes (names, and an open handle for a
// large one): also bounds how many empty files can wait at once.
constexpr size_t kJobOverhead = 4096;
// A large file waits with its handle open; few of them may wait at once.
constexpr size_t kOpenFileCharge = 256 * 1024;

}  // namespace

EntryWriters::EntryWriters(unsigned threads, size_t queueBytes,
                           std::function<bool(const std::wstring& dest)> beforeClose)
    : budget_(queueBytes), beforeClose_(std::move(beforeClose)) {
  try {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // Fewer threads (none: every step on the caller's) still extract.
  }
}

EntryWriters::~EntryWriters() { finish(nullptr); }

size_t EntryWriters::charge(const Job& job) {
  return kJobOverhead + (job.file ? kOpenFileCharge : job.data.size);
}

bool EntryWriters::take(size_t size, Buffer* out) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] {
      return failedSeq_ != kNone || queued_ == 0 || queued_ + kJobOverhead + size <= budget_;
    });
    if (failedSeq_ != kNone) return false;
  }
  out->bytes.reset(new (std::nothrow) unsigned char[size > 0 ? size : 1]);
  out->size = size;
  return out->bytes != nullptr;
}

void EntryWriters::writeWhole(std::wstring dest, Destination where, Buffer data) {
  Job job;
  job.dest = std::move(dest);
  job.where = where;
  job.data = std::move(data);
  submit(std::move(job));
}

void EntryWriters::closeAndMove(File file, std::wstring part, std::wstring dest) {
  Job job;
  job.file = std::move(file);
  job.part = std::move(part);
  job.dest = std::move(dest);
  submit(std::move(job));
}

void EntryWriters::submit(Job job) {
  const size_t bytes = charge(job);
  bool accepted = false;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] {
      return failedSeq_ != kNone || queued_ == 0 || queued_ + bytes <= budget_;
    });
    if (failedSeq_ == kNone) {
      job.seq = handed_++;
      queued_ += bytes;
      accepted = true;
      if (!threads_.empty()) {
        queue_.push_back(std::move(job));
        work_.notify_one();
        return;
      }
    }
  }
  if (accepted) {
    run(std::move(job));  // no threads: every step here, at once
    return;
  }
  // An earlier file failed: this one is given up before it starts.
  if (job.file) {
    job.file.close();
    deleteFile(job.part.empty() ? job.dest : job.part);
  }
}

void EntryWriters::work() {
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    run(std::move(job));
  }
}

void EntryWriters::release(size_t bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  queued_ -= bytes;
  room_.notify_all();
}

void EntryWriters::run(Job job) {
  const size_t bytes = charge(job);
  bool skip;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    skip = failedSeq_ < job.seq;
  }
  std::wstring error;
  bool created = static_cast<bool>(job.file);
  if (!skip && !job.file) {
    // A name that exists after all (two names one only in case on Windows)
    // is written beside, as a repeated name is.
    if (job.where == Destination::Fresh) job.file = File::createNew(job.dest);
    if (!job.file && (job.where != Destination::MayExist || canReplace(job.dest)))
      job.file = createBeside(job.dest, &job.part);
    created = static_cast<bool>(job.file);
    if (!created)
      error = std::wstring(kCannotCreate) + job.dest;
    else if (!job.file.writeAll(job.data.bytes.get(), job.data.size))
      error = extractFailed(job.dest);
    job.data = Buffer();
  }
  if (job.file) {
    // Both run whatever the other says: the handle must go.
    const bool allowed = skip || !beforeClose_ || beforeClose_(job.dest);
    const bool closed = job.file.close();
    if (!skip && error.empty() && !(allowed && closed)) error = extractFailed(job.dest);
  }
  release(bytes);
  if (skip || !error.empty()) {
    if (created) deleteFile(job.part.empty() ? job.dest : job.part);
    std::vector<std::wstring> discard;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!skip) failLocked(job.seq, std::move(error), &discard);
      settleLocked();
    }
    for (const std::wstring& path : discard) deleteFile(path);
    return;
  }
  land(job.seq, std::move(job.part), std::move(job.dest));
}

void EntryWriters::land(uint64_t seq, std::wstring part, std::wstring dest) {
  std::vector<std::wstring> discard;
  std::unique_lock<std::mutex> lock(mutex_);
  if (failedSeq_ < seq) {
    discard.push_back(part.empty() ? std::move(dest) : std::move(part));
    settleLocked();
  } else {
    ready_.push_back(Landing{seq, std::move(part), std::move(dest)});
    // Whoever finds the next file ready moves it and the ones after it;
    // the others only leave theirs.
    if (!moving_) {
      moving_ = true;
      for (;;) {
        auto next = std::find_if(ready_.begin(), ready_.end(),
                                 [&](const Landing& l) { return l.seq == nextLanding_; });
        if (next == ready_.end()) break;
        const uint64_t at = next->seq;
        Landing landing = std::move(*next);
        *next = std::move(ready_.back());
        ready_.pop_back();
        lock.unlock();
        const bool moved = landing.part.empty() || replaceFile(landing.part, landing.dest);
        if (!moved) deleteFile(landing.part);
        lock.lock();
        if (moved)
          ++nextLanding_;
        else
          failLocked(at, std::wstring(kCannotCreate) + landing.dest, &discard);
        settleLocked();
      }
      moving_ = false;
    }
  }
  lock.unlock();
  for (const std::wstring& p : discard) deleteFile(p);
}

void EntryWriters::failLocked(uint64_t seq, std::wstring error,
                              std::vector<std::wstring>* discard) {
  if (seq < failedSeq_) {
    failedSeq_ = seq;
    error_ = std::move(error);
  }
  // Files after the failed one never land.
  for (size_t i = 0; i < ready_.size();) {
    if (ready_[i].seq < failedSeq_) {
      ++i;
      continue;
    }
    discard->push_back(ready_[i].written());
    ready_[i] = std::move(ready_.back());
    ready_.pop_back();
    settleLocked();
  }
  room_.notify_all();
}

void EntryWriters::settleLocked() {
  if (++done_ == handed_) settled_.notify_all();
}

bool EntryWriters::failed() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failedSeq_ != kNone;
}

bool EntryWriters::finish(std::wstring* errorOut) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    settled_.wait(lock, [&] { return done_ == handed_; });
    stopping_ = true;
  }
  work_.notify_all();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  std::lock_guard<std::mutex> lock(mutex_);
  if (failedSeq_ == kNone) return true;
  setError(errorOut, error_);
  return false;
}

}  // namespace korvan
