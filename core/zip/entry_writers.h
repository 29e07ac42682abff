// The files of one extraction, created, written, closed and moved into place
// on a few threads beside the one that reads and inflates. On Windows and
// under Wine a small file costs far more in creating and closing it (where
// antivirus scanners do their work) than in its bytes.
//
// Every file is written beside its destination and moved over it only once
// every earlier file has landed, in the order the files were handed over: a
// failure leaves exactly what writing them one by one would have left (the
// files before it, none after it, the failed one's old file untouched).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/os/file.h"

namespace korvan {

// "falha ao extrair " + dest + " do zip": an entry that could not be read,
// written or closed.
std::wstring extractFailed(const std::wstring& dest);

// A new file beside `destPath`, named `destPath` + ".korvan-part" (a leftover
// of an ended run keeps its name; the next free one is taken). The parent
// folder is created only when the first attempt fails.
File createBeside(const std::wstring& destPath, std::wstring* part);

// What may be at a file's destination, as the extraction knows it.
enum class Destination {
  // A folder that was there before: asked whether it may be replaced, then
  // written beside and moved over.
  MayExist,
  // A folder this run made, a name written already this run: written beside
  // and moved over.
  NewFolder,
  // Nothing can be there (a folder this run made, a name not written yet):
  // written under its own name, one create instead of a create and a move.
  // Given up, it is deleted: it replaced nothing.
  Fresh,
};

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
  // An empty `part`: the file was written under its own name.
  struct Landing {
    uint64_t seq;
    std::wstring part, dest;
    const std::wstring& written() const { return part.empty() ? dest : part; }
  };
  static constexpr uint64_t kNone = ~uint64_t{0};

  void submit(Job job);
  void work();
  void run(Job job);
  // The job's own charge against the queue's budget.
  static size_t charge(const Job& job);
  void release(size_t bytes);
  void land(uint64_t seq, std::wstring part, std::wstring dest);
  // With the lock held; parts of later files to delete once it is let go.
  void failLocked(uint64_t seq, std::wstring error, std::vector<std::wstring>* discard);
  void settleLocked();

  const size_t budget_;
  const std::function<bool(const std::wstring&)> beforeClose_;
  mutable std::mutex mutex_;
  std::condition_variable work_, room_, settled_;
  std::deque<Job> queue_;
  size_t queued_ = 0;           // bytes charged for taken buffers and queued jobs
  uint64_t handed_ = 0;         // jobs handed over so far; the next one's seq
  uint64_t done_ = 0;           // jobs landed, failed or given up
  uint64_t nextLanding_ = 0;    // the seq whose move comes next
  // Closed, waiting for earlier files; no more than the files in flight.
  std::vector<Landing> ready_;
  bool moving_ = false;         // one thread at a time moves files into place
  uint64_t failedSeq_ = kNone;
  std::wstring error_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace korvan
