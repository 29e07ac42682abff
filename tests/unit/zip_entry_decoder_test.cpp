// Entry decoding from a plain byte source (no libzip): what a worker reading
// the archive by the directory's offsets, or a download, would hand it.
#include <gtest/gtest.h>
#include <libdeflate.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/zip/entry_decoder.h"

namespace korvan {
namespace {

// The entry's stored bytes, handed out in pieces of at most `piece` bytes.
class MemoryInput final : public EntryInput {
 public:
  MemoryInput(std::vector<unsigned char> bytes, size_t piece)
      : bytes_(std::move(bytes)), piece_(piece) {}
  int64_t read(unsigned char* buffer, uint64_t count) override {
    const size_t n = static_cast<size_t>(std::min<uint64_t>({count, piece_, bytes_.size() - at_}));
    std::copy_n(bytes_.data() + at_, n, buffer);
    at_ += n;
    return static_cast<int64_t>(n);
  }

 private:
  std::vector<unsigned char> bytes_;
  size_t piece_, at_ = 0;
};

// Compressible but not trivial: words from a small alphabet.
std::vector<unsigned char> sampleBytes(size_t size) {
  std::vector<unsigned char> out(size);
  uint32_t x = 12345;
  for (unsigned char& c : out) {
    x = x * 1103515245u + 12345u;
    c = static_cast<unsigned char>("abcdefgh \n"[(x >> 16) % 10]);
  }
  return out;
}

std::vector<unsigned char> rawDeflate(const std::vector<unsigned char>& plain) {
  libdeflate_compressor* c = libdeflate_alloc_compressor(6);
  std::vector<unsigned char> out(libdeflate_deflate_compress_bound(c, plain.size()));
  out.resize(libdeflate_deflate_compress(c, plain.data(), plain.size(), out.data(), out.size()));
  libdeflate_free_compressor(c);
  return out;
}

TEST(ZipEntryDecoder, DecodesAndChecksEntriesFromAPlainByteSource) {
  using Coding = EntryFacts::Coding;
  struct Case {
    const char* what;
    Coding coding;
    size_t size;
    int sizeError = 0;     // added to the declared size
    uint32_t crcError = 0; // xor-ed into the declared CRC-32
    size_t cut = 0;        // stored bytes missing at the end
    bool ok = true;
  };
  const Case cases[] = {
      {"deflate, inflated whole", Coding::Deflate, 300000},
      {"deflate, streamed", Coding::Deflate, 6u << 20},
      {"stored", Coding::Stored, 300000},
      {"an empty stored entry", Coding::Stored, 0},
      {"deflate, wrong CRC", Coding::Deflate, 300000, 0, 1, 0, false},
      {"deflate streamed, wrong CRC", Coding::Deflate, 6u << 20, 0, 1, 0, false},
      {"stored, wrong CRC", Coding::Stored, 300000, 0, 1, 0, false},
      {"deflate, more than declared", Coding::Deflate, 300000, -1, 0, 0, false},
      {"deflate streamed, more than declared", Coding::Deflate, 6u << 20, -1, 0, 0, false},
      {"stored, more than declared", Coding::Stored, 300000, -1, 0, 0, false},
      {"stored, less than declared", Coding::Stored, 300000, 1, 0, 0, false},
      {"deflate, cut short", Coding::Deflate, 300000, 0, 0, 100, false},
      {"deflate streamed, cut short", Coding::Deflate, 6u << 20, 0, 0, 100, false},
  };
  EntryDecoder decoder;  // one for every case, as a worker keeps it
  for (const Case& c : cases) {
    const std::vector<unsigned char> plain = sampleBytes(c.size);
    std::vector<unsigned char> stored = c.coding == Coding::Deflate ? rawDeflate(plain) : plain;
    EntryFacts facts;
    facts.coding = c.coding;
    facts.size = plain.size() + c.sizeError;
    facts.compSize = stored.size();
    facts.crc = libdeflate_crc32(0, plain.data(), plain.size()) ^ c.crcError;
    stored.resize(stored.size() - c.cut);
    for (const bool keep : {true, false}) {
      MemoryInput in(stored, 100000);
      std::vector<unsigned char> out(plain.size() + 16);
      EntrySink sink;
      sink.memory = out.data();
      sink.capacity = static_cast<size_t>(std::min<uint64_t>(facts.size, out.size()));
      EXPECT_EQ(decoder.decode(in, facts, keep ? &sink : nullptr), c.ok)
          << c.what << (keep ? "" : ", verified only");
      if (c.ok && keep) {
        EXPECT_EQ(sink.used, plain.size()) << c.what;
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.begin())) << c.what;
      }
    }
  }
}

}  // namespace
}  // namespace korvan
