// The threads that extract: a few workers, each taking whole entries (read,
// inflate, check, write), the large ones first, so that the run does not end
// on one big entry on one core. Each reads the archive through a reader of its own
// (its own handle and position): nothing serialises their reads. An archive
// arriving as a stream hands its entries over as they come instead, through
// a queue (its readers have no file, only their decoders).
//
// The order the files land in and what a failure leaves are the landing
// log's (landing_log.h); what they hold in memory at once, the byte
// budget's (byte_budget.h).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/zip/archive_source.h"
#include "core/zip/entry_decoder.h"

namespace korvan {

class ZipArchive;

// What one thread decodes entries with: its own reader and buffers.
struct EntryReader {
  std::unique_ptr<ArchiveStream> stream;
  EntryDecoder decoder;
};

// Up to `count` readers of `archive` (fewer when the file cannot be opened
// again).
std::vector<std::unique_ptr<EntryReader>> openReaders(const ZipArchive& archive, unsigned count);

// Job numbers in the order workers take them: the large ones (kLargeEntry
// bytes or more) first, largest first, so that none is left to the end;
// then the others in their own order, which keeps each folder's files
// together and most files landing as soon as they are written.
constexpr uint64_t kLargeEntry = 1u << 20;
std::vector<size_t> largestFirst(const std::vector<size_t>& jobs,
                                 const std::function<uint64_t(size_t job)>& sizeOf);

class EntryWorkers {
 public:
  using Work = std::function<void(EntryReader& reader, size_t job)>;
  // One thread per reader, each taking the next job of `order` until none
  // is left. `readers` outlive the workers.
  EntryWorkers(std::vector<std::unique_ptr<EntryReader>>& readers, std::vector<size_t> order,
               Work work);
  // One thread per reader, each taking jobs as they are pushed, in the
  // order pushed, until the queue is closed and empty.
  EntryWorkers(std::vector<std::unique_ptr<EntryReader>>& readers, Work work);
  ~EntryWorkers() { join(); }
  EntryWorkers(const EntryWorkers&) = delete;
  EntryWorkers& operator=(const EntryWorkers&) = delete;

  // Threads running: 0 when none could be started (the caller then does
  // the jobs itself).
  size_t started() const { return threads_.size(); }
  // Queued workers: one more job; then no more (jobs pushed stay to do).
  void push(size_t job);
  void close();
  // Waits until every job is done (a queue is closed first).
  void join();

 private:
  void start(std::vector<std::unique_ptr<EntryReader>>& readers, void (EntryWorkers::*loop)(EntryReader&));
  void takeInOrder(EntryReader& reader);
  void takeQueued(EntryReader& reader);

  const std::vector<size_t> order_;
  const Work work_;
  std::atomic<size_t> next_{0};
  std::mutex queueMutex_;
  std::condition_variable queued_;
  std::deque<size_t> queue_;
  bool closed_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace korvan
