#include "core/zip/entry_writers.h"

#include <new>
#include <system_error>
#include <utility>

#include "core/os/error_text.h"

namespace korvan {

namespace {

// What a queued file holds beyond its bytes (names, and an open handle for a
// large one): also bounds how many empty files can wait at once.
constexpr size_t kJobOverhead = 4096;
// A large file waits with its handle open; few of them may wait at once.
constexpr size_t kOpenFileCharge = 256 * 1024;

// A job's own charge against the queue's budget.
size_t jobCharge(const File& file, size_t bytes) {
  return kJobOverhead + (file ? kOpenFileCharge : bytes);
}

bool moveIntoPlace(const LandingLog::Landing& file, std::wstring* error) {
  if (file.part.empty() || replaceFile(file.part, file.dest)) return true;
  deleteFile(file.part);
  *error = cannotCreate(file.dest);
  return false;
}

}  // namespace

EntryWriters::EntryWriters(unsigned threads, size_t queueBytes,
                           std::function<bool(const std::wstring& dest)> beforeClose)
    : beforeClose_(std::move(beforeClose)), queue_(queueBytes), log_(moveIntoPlace) {
  try {
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
  } catch (const std::system_error&) {
    // Fewer threads (none: every step on the caller's) still extract.
  }
}

EntryWriters::~EntryWriters() { finish(nullptr); }

bool EntryWriters::take(size_t size, Buffer* out) {
  if (!queue_.waitForRoom(kJobOverhead + size)) return false;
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
  if (!queue_.charge(jobCharge(job.file, job.data.size))) {
    // An earlier file failed: this one is given up before it starts.
    if (job.file) {
      job.file.close();
      deleteFile(job.part.empty() ? job.dest : job.part);
    }
    return;
  }
  job.seq = log_.hand();
  if (threads_.empty())
    run(std::move(job));  // no threads: every step here, at once
  else
    queue_.push(std::move(job));
}

void EntryWriters::work() {
  Job job;
  while (queue_.pop(&job)) run(std::move(job));
}

void EntryWriters::run(Job job) {
  const size_t bytes = jobCharge(job.file, job.data.size);
  const bool skip = log_.failedBefore(job.seq);
  std::wstring error;
  bool created = static_cast<bool>(job.file);
  if (!skip && !job.file) {
    job.file = openDestination(job.dest, job.where, &job.part);
    created = static_cast<bool>(job.file);
    if (!created)
      error = cannotCreate(job.dest);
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
  queue_.release(bytes);
  if (skip || !error.empty()) {
    if (created) deleteFile(job.part.empty() ? job.dest : job.part);
    if (skip)
      log_.skip(job.seq);
    else
      settle(log_.fail(job.seq, std::move(error)));
    return;
  }
  settle(log_.ready(job.seq, LandingLog::Landing{std::move(job.part), std::move(job.dest)}));
}

void EntryWriters::settle(const std::vector<std::wstring>& discard) {
  if (log_.failed()) queue_.refuse();
  for (const std::wstring& path : discard) deleteFile(path);
}

bool EntryWriters::failed() const { return log_.failed(); }

bool EntryWriters::finish(std::wstring* errorOut) {
  std::wstring error;
  const bool ok = log_.wait(&error);
  queue_.close();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
  if (!ok) setError(errorOut, error);
  return ok;
}

}  // namespace korvan
