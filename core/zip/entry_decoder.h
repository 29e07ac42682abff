// Decoding one entry into a sink: its bytes copied or inflated, its size and
// CRC-32 checked. The bytes come from any EntryInput (libzip's entry reader
// today; a window of the archive file, or a download, read by the
// directory's offsets, serve as well), so a decoder needs no libzip.
//
// Deflate is inflated here rather than by libzip, which feeds zlib 8 KiB of
// input per call. Entries up to kWholeEntrySize are read and inflated in one
// call by libdeflate (about twice zlib's speed, and a far faster CRC-32);
// larger ones stream through zlib in blocks, so memory stays flat.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/os/file.h"

namespace korvan {

// One entry's stored bytes, in order.
class EntryInput {
 public:
  virtual ~EntryInput() = default;
  // Up to `count` bytes: 0 at the entry's end, negative when unreadable.
  virtual int64_t read(unsigned char* buffer, uint64_t count) = 0;
  // All of the next `count` bytes in place, taken, when the input already
  // holds them in memory; null (nothing taken) otherwise.
  virtual const unsigned char* take(uint64_t count) { (void)count; return nullptr; }
};

// What the directory says of an entry, and how its input is coded.
struct EntryFacts {
  enum class Coding {
    Deflate,  // raw deflate: inflated and checked here
    Stored,   // the entry's own bytes: checked here
    Checked,  // the entry's own bytes, checked by the input itself (libzip
              // verifies the CRC-32 when a read reports the end)
  };
  Coding coding = Coding::Stored;
  uint64_t size = 0;       // declared, inflated
  bool sizeKnown = true;   // only a Checked input may not know it
  uint64_t compSize = 0;   // stored bytes (Deflate)
  uint32_t crc = 0;        // Deflate and Stored
};

// Sees every decoded byte on its way to the sink, in order: a digest kept
// beside the CRC-32 (what it makes is good only once decode() succeeds).
// Called through a table, so decoding links no hash into a program that
// never hashes.
class DecodedBytesObserver {
 public:
  virtual ~DecodedBytesObserver() = default;
  virtual void see(const unsigned char* data, size_t count) = 0;
};

// Where decoded bytes go: a file as they come, or a buffer of the entry's
// declared size; neither when a check only decodes and verifies (and
// perhaps observes).
struct EntrySink {
  File* file = nullptr;
  unsigned char* memory = nullptr;
  DecodedBytesObserver* observer = nullptr;
  size_t capacity = 0, used = 0;
  bool put(const unsigned char* data, uint64_t count);
};

// Buffers kept from one entry to the next: one decoder per thread that
// decodes.
class EntryDecoder {
 public:
  EntryDecoder();
  ~EntryDecoder();
  EntryDecoder(const EntryDecoder&) = delete;
  EntryDecoder& operator=(const EntryDecoder&) = delete;

  // False when the input fails or ends early, or the bytes disagree with
  // the facts (more or fewer than declared, a wrong CRC-32, a broken deflate
  // stream), or the sink refuses them. A null `out` decodes and verifies
  // without keeping anything. `streamOnly` keeps the entry to one block at
  // a time even where it would be inflated whole.
  bool decode(EntryInput& in, const EntryFacts& facts, EntrySink* out, bool streamOnly = false);
  // The inflated bytes decode() holds at once for an entry: all of it when
  // it is inflated in one call, else one block.
  static uint64_t bytesHeld(const EntryFacts& facts, bool streamOnly);

 private:
  struct Inflater;
  bool copy(EntryInput& in, const EntryFacts& facts, EntrySink* out);
  static bool inflatesWhole(const EntryFacts& facts);
  bool inflateWhole(EntryInput& in, const EntryFacts& facts, EntrySink* out);
  bool inflateStream(EntryInput& in, const EntryFacts& facts, EntrySink* out);
  bool ensureBlock(uint64_t size);
  Inflater* inflater();

  std::unique_ptr<unsigned char[]> block_;
  size_t blockSize_ = 0;
  std::unique_ptr<Inflater> inflater_;
};

}  // namespace korvan
