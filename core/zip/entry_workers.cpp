/*
 * Runs entry jobs on one thread per reader, each thread passing its own EntryReader and a job
 * number to the shared work function. Jobs come either from a fixed order, claimed through an
 * atomic counter, or from a mutex-guarded queue that push fills and close ends. join closes the
 * queue and waits for every thread.
 */
#include "core/zip/entry_workers.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "core/zip/zip_archive.h"

namespace korvan {

std::vector<std::unique_ptr<EntryReader>> openReaders(const ZipArchive& archive, unsigned count) {
  std::vector<std::unique_ptr<EntryReader>> readers;
  for (unsigned i = 0; i < count; ++i) {
    auto reader = std::make_unique<EntryReader>();
    reader->stream = archive.openReader();
    // Stops at the first reader that cannot be opened, keeping only those opened before it.
    if (!reader->stream) break;
    readers.push_back(std::move(reader));
  }
  return readers;
}

std::vector<size_t> largestFirst(const std::vector<size_t>& jobs,
                                 const std::function<uint64_t(size_t job)>& sizeOf) {
  std::vector<std::pair<uint64_t, size_t>> large;
  std::vector<size_t> order;
  order.reserve(jobs.size());
  for (const size_t job : jobs) {
    const uint64_t size = sizeOf(job);
    // Example: sizes 2 MiB, 100 bytes and 5 MiB for jobs 0, 1 and 2 give the order 2, 0, 1. sizeOf
    // is called twice per job, so it must answer alike both times.
    if (size >= kLargeEntry)
      large.emplace_back(size, job);
  }
  std::stable_sort(large.begin(), large.end(),
                   [](const auto& a, const auto& b) { return a.first > b.first; });
  for (const auto& l : large) order.push_back(l.second);
  for (const size_t job : jobs)
    if (sizeOf(job) < kLargeEntry) order.push_back(job);
  return order;
}

EntryWorkers::EntryWorkers(std::vector<std::unique_ptr<EntryReader>>& readers,
                           std::vector<size_t> order, Work work)
    : order_(std::move(order)), work_(std::move(work)) {
  start(readers, &EntryWorkers::takeInOrder);
}

EntryWorkers::EntryWorkers(std::vector<std::unique_ptr<EntryReader>>& readers, Work work)
    : work_(std::move(work)) {
  start(readers, &EntryWorkers::takeQueued);
}

void EntryWorkers::start(std::vector<std::unique_ptr<EntryReader>>& readers,
                         void (EntryWorkers::*loop)(EntryReader&)) {
  try {
    for (auto& reader : readers) {
      EntryReader* mine = reader.get();
      // A thread that fails to start throws, so started() counts only the threads already running.
      threads_.emplace_back([this, mine, loop] { (this->*loop)(*mine); });
    }
  } catch (const std::system_error&) {
    // Fewer threads still take every job.
  }
}

void EntryWorkers::takeInOrder(EntryReader& reader) {
  // Each index is claimed by exactly one thread through next_.
  for (size_t i = next_++; i < order_.size(); i = next_++) work_(reader, order_[i]);
}

void EntryWorkers::takeQueued(EntryReader& reader) {
  for (;;) {
    size_t job;
    {
      std::unique_lock<std::mutex> lock(queueMutex_);
      // Returning only on an empty queue lets jobs pushed before close still run.
      queued_.wait(lock, [&] { return closed_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = queue_.front();
      queue_.pop_front();
    }
    work_(reader, job);
  }
}

void EntryWorkers::push(size_t job) {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    queue_.push_back(job);
  }
  queued_.notify_one();
}

void EntryWorkers::close() {
  {
    std::lock_guard<std::mutex> lock(queueMutex_);
    closed_ = true;
  }
  queued_.notify_all();
}

void EntryWorkers::join() {
  // Without close, queued workers would wait forever.
  close();
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

}  // namespace korvan
