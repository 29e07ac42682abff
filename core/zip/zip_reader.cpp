// ZipReader: the door's reader, over an internal ZipArchive.
#include "core/zip/zip_reader.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include "core/os/error_text.h"
#include "core/zip/destination.h"
#include "core/zip/entry_workers.h"
#include "core/zip/extract.h"
#include "core/zip/zip_archive.h"
#include "core/zip/zip_messages.h"

namespace korvan {

namespace {

// The archive, or null with "zip não está aberto".
ZipArchive* openArchive(ZipArchive& archive, Failure* errorOut) {
  if (archive.isOpen()) return &archive;
  // Extraction and checkEntry fail here, before touching any entry, when nothing is open.
  setError(errorOut, msg::kZipNotOpen);
  return nullptr;
}

}  // namespace

ZipReader::ZipReader() : archive_(std::make_unique<ZipArchive>()) {}
// Defaulted here, where ZipArchive is a complete type, as destroying the unique_ptr requires.
ZipReader::~ZipReader() = default;

bool ZipReader::open(const ZipSource& source, Failure* errorOut) {
  return archive_->open(source, errorOut);
}

void ZipReader::close() { archive_->close(); }

uint32_t ZipReader::entryCount() const { return archive_->entryCount(); }

std::wstring ZipReader::entryName(uint32_t index) const { return archive_->entryName(index); }

uint64_t ZipReader::declaredSize() const { return archive_->declaredSize(); }

uint64_t ZipReader::entrySize(uint32_t index) const { return archive_->entrySize(index); }

bool ZipReader::extractEntryToFile(uint32_t index, const std::wstring& destPath,
                                   Failure* errorOut) {
  ZipArchive* archive = openArchive(*archive_, errorOut);
  return archive && extractEntryAlone(*archive, index, destPath, errorOut);
}

bool ZipReader::extractEntryByName(const std::wstring& name, const std::wstring& destPath,
                                   Failure* errorOut) {
  ZipArchive* archive = openArchive(*archive_, errorOut);
  if (!archive) return false;
  const int64_t index = archive->locate(name);
  // locate gives -1 for an unknown name; only a non-negative index is cast and extracted.
  if (index < 0) {
    setError(errorOut, Failure(msg::kZipEntryMissing).arg("entry", name));
    return false;
  }
  return extractEntryAlone(*archive, static_cast<uint64_t>(index), destPath, errorOut);
}

bool ZipReader::checkEntry(uint32_t index, Failure* errorOut) {
  ZipArchive* archive = openArchive(*archive_, errorOut);
  if (!archive) return false;
  LibzipEntry entry;
  // A null sink decodes and checks without keeping bytes; a failure to open and a failure to
  // decode both surface as extractFailed for the entry's name.
  const bool ok = archive->openEntry(index, &entry) &&
                  archive->decoder().decode(entry, entry.facts(), nullptr);
  if (!ok) setError(errorOut, extractFailed(archive->entryName(index)));
  return ok;
}

std::vector<uint32_t> ZipReader::checkEntries(const std::vector<uint32_t>& indexes,
                                              const std::function<void(size_t)>& checked,
                                              unsigned workers) {
  return decodeEntries(
      indexes,
      [](EntryDecoder& decoder, EntryInput& in, const EntryFacts& facts, size_t) {
        return decoder.decode(in, facts, nullptr);
      },
      checked, workers);
}

std::vector<uint32_t> ZipReader::decodeEntries(const std::vector<uint32_t>& indexes,
                                               const DecodeOne& decode,
                                               const std::function<void(size_t)>& checked,
                                               unsigned workers) {
  ZipArchive& archive = *archive_;
  // Closed: every requested index is returned as failed, and checked is never called.
  if (!archive.isOpen()) return indexes;
  std::vector<EntryPlan> plans(indexes.size());
  std::vector<size_t> jobs;
  std::vector<uint32_t> failed;
  // Entries with no plan fail at once and count as done, so with 10 indexes and 2 unplannable the
  // first checked call reports 3.
  for (size_t i = 0; i < indexes.size(); ++i) {
    if (archive.planEntry(indexes[i], &plans[i]))
      jobs.push_back(i);
    else
      failed.push_back(indexes[i]);
  }
  // Workers are clamped to 1..kMaxWorkers: 0 becomes 1, 9 becomes 4.
  std::vector<std::unique_ptr<EntryReader>> readers =
      openReaders(archive, std::clamp(workers, 1u, ExtractOptions::kMaxWorkers));
  // Entries only libzip decodes take turns on the archive's own reader.
  std::mutex libzip, failures;
  size_t done = failed.size();
  const auto check = [&](EntryReader& reader, size_t i) {
    bool ok = false;
    if (plans[i].direct) {
      // Direct entries read their stored bytes at dataAt through this worker's own stream, so
      // workers run them without a shared lock.
      StoredEntry in(*reader.stream, plans[i].dataAt, plans[i].facts.compSize);
      ok = decode(reader.decoder, in, plans[i].facts, i);
    } else {
      // The lock spans opening and the whole decode, since these entries go through the archive's
      // one libzip handle.
      std::lock_guard<std::mutex> lock(libzip);
      LibzipEntry in;
      ok = archive.openEntry(indexes[i], &in) && decode(reader.decoder, in, in.facts(), i);
    }
    // Under this lock failed grows and checked is called one at a time, each with a done count one
    // higher than the last.
    std::lock_guard<std::mutex> lock(failures);
    if (!ok) failed.push_back(indexes[i]);
    if (checked) checked(++done);
  };
  EntryWorkers pool(readers,
                    largestFirst(jobs, [&](size_t i) { return plans[i].facts.size; }), check);
  pool.join();
  // When no worker started, results so far are discarded and every index, planned or not, goes
  // through libzip on this thread with the archive's own decoder.
  if (pool.started() == 0) {
    // No thread (or no reader): every entry here, one by one.
    failed.clear();
    done = 0;
    for (size_t i = 0; i < indexes.size(); ++i) {
      LibzipEntry in;
      if (!archive.openEntry(indexes[i], &in) || !decode(archive.decoder(), in, in.facts(), i))
        failed.push_back(indexes[i]);
      if (checked) checked(++done);
    }
  }
  // Threads finish in any order; sorting returns failures ascending.
  std::sort(failed.begin(), failed.end());
  return failed;
}

// The same default as extraction's workers.
unsigned ZipReader::defaultCheckWorkers() { return ExtractOptions::defaultWorkers(); }

}  // namespace korvan
