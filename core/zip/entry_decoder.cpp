#include "core/zip/entry_decoder.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "core/os/unique_handle.h"

namespace korvan {

namespace {

// Large enough that system calls vanish from the profile, small enough to
// keep memory flat: inflated bytes per write, compressed bytes per inflate
// call.
constexpr size_t kBlockSize = 1u << 20;
constexpr size_t kInflateInputSize = 256u * 1024;
// Deflated entries up to this size are inflated in one call (a little more
// compressed data is allowed: incompressible data grows slightly).
constexpr uint64_t kWholeEntrySize = 4u << 20;
constexpr uint64_t kWholeSlack = 64u * 1024;

struct FreeDecompressor {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};
struct EndInflate {
  void operator()(z_stream* s) const {
    inflateEnd(s);
    delete s;
  }
};

// A zlib stream ready for raw deflate; null when zlib has no memory for it.
z_stream* newRawInflate() {
  std::unique_ptr<z_stream> s(new (std::nothrow) z_stream{});
  if (!s || inflateInit2(s.get(), -MAX_WBITS) != Z_OK) return nullptr;
  return s.release();
}

}  // namespace

bool EntrySink::put(const unsigned char* data, uint64_t count) {
  if (observer) observer->see(data, static_cast<size_t>(count));
  if (file) return file->writeAll(data, count);
  if (!memory && observer) return true;  // observed only
  if (count > capacity - used) return false;
  std::memcpy(memory + used, data, static_cast<size_t>(count));
  used += static_cast<size_t>(count);
  return true;
}

struct EntryDecoder::Inflater {
  UniqueHandle<z_stream*, EndInflate> stream;
  UniqueHandle<libdeflate_decompressor*, FreeDecompressor> whole;
  std::unique_ptr<unsigned char[]> input;
  size_t inputSize = 0;

  bool reserveInput(size_t size) {
    if (inputSize < size) {
      input.reset(new (std::nothrow) unsigned char[size]);
      inputSize = input ? size : 0;
    }
    return input != nullptr;
  }
};

EntryDecoder::EntryDecoder() = default;
EntryDecoder::~EntryDecoder() = default;

bool EntryDecoder::inflatesWhole(const EntryFacts& facts) {
  return facts.coding == EntryFacts::Coding::Deflate && facts.size <= kWholeEntrySize &&
         facts.compSize <= kWholeEntrySize + kWholeSlack;
}

uint64_t EntryDecoder::bytesHeld(const EntryFacts& facts, bool streamOnly) {
  if (!streamOnly && inflatesWhole(facts)) return facts.size;
  return facts.sizeKnown ? std::min<uint64_t>(facts.size, kBlockSize) : kBlockSize;
}

bool EntryDecoder::decode(EntryInput& in, const EntryFacts& facts, EntrySink* out,
                          bool streamOnly) {
  if (facts.coding != EntryFacts::Coding::Deflate) return copy(in, facts, out);
  if (!streamOnly && inflatesWhole(facts)) return inflateWhole(in, facts, out);
  return ensureBlock(kBlockSize) && inflateStream(in, facts, out);
}

// The block grows with the entries up to what they need, and is kept.
bool EntryDecoder::ensureBlock(uint64_t size) {
  const size_t wanted = static_cast<size_t>(std::max<uint64_t>(size, 4096));
  if (blockSize_ < wanted) {
    block_.reset(new (std::nothrow) unsigned char[wanted]);
    blockSize_ = block_ ? wanted : 0;
  }
  return block_ != nullptr;
}

EntryDecoder::Inflater* EntryDecoder::inflater() {
  if (!inflater_) inflater_.reset(new (std::nothrow) Inflater);
  return inflater_.get();
}

// Read until the input reports the end: libzip checks the CRC-32 of what it
// decoded only then.
bool EntryDecoder::copy(EntryInput& in, const EntryFacts& facts, EntrySink* out) {
  const bool checkHere = facts.coding == EntryFacts::Coding::Stored;
  // Bytes already in memory are written from where they are.
  if (const unsigned char* all = checkHere && facts.sizeKnown ? in.take(facts.size) : nullptr)
    return (!out || out->put(all, facts.size)) &&
           libdeflate_crc32(0, all, static_cast<size_t>(facts.size)) == facts.crc;
  if (!ensureBlock(facts.sizeKnown ? std::min<uint64_t>(facts.size, kBlockSize) : kBlockSize))
    return false;
  const uint64_t limit = facts.sizeKnown ? facts.size : ~uint64_t{0};
  uint64_t written = 0;
  uint32_t sum = 0;
  for (;;) {
    const int64_t n = in.read(block_.get(), blockSize_);
    if (n == 0) break;
    // Data beyond the declared size is refused rather than written until the
    // check at the end catches it.
    if (n < 0 || static_cast<uint64_t>(n) > limit - written ||
        (out && !out->put(block_.get(), static_cast<uint64_t>(n))))
      return false;
    if (checkHere) sum = libdeflate_crc32(sum, block_.get(), static_cast<size_t>(n));
    written += static_cast<uint64_t>(n);
  }
  // libzip hands out nothing, unchecked, for an entry without data.
  return (!facts.sizeKnown || written == facts.size) && (!checkHere || sum == facts.crc);
}

bool EntryDecoder::inflateWhole(EntryInput& in, const EntryFacts& facts, EntrySink* out) {
  Inflater* inf = inflater();
  if (!inf) return false;
  if (!inf->whole) inf->whole.reset(libdeflate_alloc_decompressor());
  if (!inf->whole) return false;
  // An entry kept in memory is inflated straight into its buffer.
  const bool inPlace = out && out->memory && out->capacity - out->used >= facts.size;
  if (!inPlace && !ensureBlock(facts.size)) return false;
  // Input already in memory is inflated where it is, not copied first.
  const unsigned char* source = in.take(facts.compSize);
  uint64_t got = facts.compSize;
  if (!source) {
    if (!inf->reserveInput(std::max<uint64_t>(facts.compSize, 1))) return false;
    for (got = 0; got < facts.compSize;) {
      const int64_t n = in.read(inf->input.get() + got, facts.compSize - got);
      if (n <= 0) return false;
      got += static_cast<uint64_t>(n);
    }
    source = inf->input.get();
  }
  // More output than the declared size fails as "insufficient space".
  unsigned char* target = inPlace ? out->memory + out->used : block_.get();
  size_t produced = 0;
  if (libdeflate_deflate_decompress(inf->whole.get(), source, got, target, facts.size,
                                    &produced) != LIBDEFLATE_SUCCESS ||
      produced != facts.size || libdeflate_crc32(0, target, produced) != facts.crc)
    return false;
  if (inPlace) {
    if (out->observer) out->observer->see(target, produced);
    out->used += produced;
    return true;
  }
  return !out || out->put(block_.get(), produced);
}

bool EntryDecoder::inflateStream(EntryInput& in, const EntryFacts& facts, EntrySink* out) {
  Inflater* inf = inflater();
  if (!inf || !inf->reserveInput(kInflateInputSize)) return false;
  if (!inf->stream)
    inf->stream.reset(newRawInflate());
  else if (inflateReset(inf->stream.get()) != Z_OK)
    return false;
  if (!inf->stream) return false;
  z_stream& zs = *inf->stream.get();
  zs.avail_in = 0;
  uint32_t sum = 0;
  uint64_t written = 0;
  for (;;) {
    if (zs.avail_in == 0) {
      const int64_t n = in.read(inf->input.get(), kInflateInputSize);
      if (n <= 0) return false;  // unreadable, or the data ends before the stream
      zs.next_in = inf->input.get();
      zs.avail_in = static_cast<uInt>(n);
    }
    zs.next_out = block_.get();
    zs.avail_out = static_cast<uInt>(kBlockSize);
    const int rc = inflate(&zs, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && zs.avail_in == 0)) return false;
    const size_t produced = kBlockSize - zs.avail_out;
    if (produced > facts.size - written || (out && !out->put(block_.get(), produced))) return false;
    sum = libdeflate_crc32(sum, block_.get(), produced);
    written += produced;
    if (rc == Z_STREAM_END) return written == facts.size && sum == facts.crc;
  }
}

}  // namespace korvan
