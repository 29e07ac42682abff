// The files of one extraction, created, written, closed and moved into place
// on a few threads beside the one that reads and inflates. On Windows and
// under Wine a small file costs far more in creating and closing it (where
// antivirus scanners do their work) than in its bytes.
//
// Files travel through a bounded hand-over queue (handover_queue.h) and land
// through a landing log (landing_log.h): every file is written beside its
// destination and moved over it only once every earlier file has landed, so
// a failure leaves exactly what writing them one by one would have left (the
// files before it, none after it, the failed one's old file untouched).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/os/file.h"
#include "core/zip/destination.h"
#include "core/zip/handover_queue.h"
#include "core/zip/landing_log.h"

namespace korvan {

class EntryWriters {
 public:
  // An entry's bytes, complete and checked, waiting to be written.
  struct Buffer {
    std::unique_ptr<unsigned char[]> bytes;
    size_t size = 0;
  };

  // `threads` 0 does every step at once on the calling thread. `queueBytes`
  // bounds what handed-over files hold while they wait.
  EntryWriters(unsigned threads, size_t queueBytes,
               std::function<bool(const std::wstring& dest)> beforeClose);
  ~EntryWriters();
  EntryWriters(const EntryWriters&) = delete;
  EntryWriters& operator=(const EntryWriters&) = delete;

  // Room for an entry of `size` bytes, waiting while the queue is full.
  // False once a handed-over file has failed (or memory ran out): stop.
  bool take(size_t size, Buffer* out);
  // Creates the file as `where` says, writes `data`, closes it and moves it
  // over `dest` when it was written beside.
  void writeWhole(std::wstring dest, Destination where, Buffer data);
  // `file`, written beside `dest` as `part` (or as `dest` itself when `part`
  // is empty), closed and moved over `dest`.
  void closeAndMove(File file, std::wstring part, std::wstring dest);

  bool failed() const;
  // Waits until every file handed over is in place or given up; false with
  // the text of the first file (in handing order) that failed.
  bool finish(std::wstring* errorOut);

 private:
  struct Job {
    uint64_t seq = 0;
    std::wstring dest, part;
    File file;  // open: written already, only to be closed
    Buffer data;
    Destination where = Destination::MayExist;
  };

  void submit(Job job);
  void work();
  void run(Job job);
  // Deletes files that will never land; after a failure, lets nothing more in.
  void settle(const std::vector<std::wstring>& discard);

  const std::function<bool(const std::wstring&)> beforeClose_;
  HandoverQueue<Job> queue_;
  LandingLog log_;
  std::vector<std::thread> threads_;
};

}  // namespace korvan
