// Extraction fed by an archive's bytes as a download brings them: the
// directory read by ranges first, then the entries in file order, in pieces
// of any size, with breaks, an abandoned download, a repair that asks only
// for what differs, and directories that lie.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/os/file.h"
#include "core/os/text.h"
#include "core/zip/stream_extract.h"
#include "core/zip/zip_archive.h"
#include "core/zip/zip_directory.h"
#include "core/zip/zip_messages.h"
#include "tests/support/meaning.h"
#include "tests/support/platform.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_writer.h"

namespace korvan {
namespace {

using test::meaning;

namespace fs = std::filesystem;
using test::fsPath;
using test::readBytes;
using test::TempDir;
using test::writeBytes;

uint32_t le32(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}
void put32(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (8 * i));
}

std::string text(size_t size, int seed) {
  std::string s;
  while (s.size() < size) s += "linha " + std::to_string(seed) + " " + std::to_string(s.size()) + "\n";
  s.resize(size);
  return s;
}

// The directory of an archive held in memory, read as a download reads it:
// the last `tail` bytes at hand, the rest by ranged reads.
ZipDirectory directoryOf(const std::string& archive, size_t tail = 64 * 1024, int* reads = nullptr,
                         uint64_t* readEnd = nullptr) {
  tail = std::min(tail, archive.size());
  RangedBytes bytes(archive.size(), archive.substr(archive.size() - tail),
                    [&](uint64_t at, uint32_t count, unsigned char* out) {
                      if (reads) ++*reads;
                      if (readEnd) *readEnd = std::max<uint64_t>(*readEnd, at + count);
                      if (at + count > archive.size()) return false;
                      std::memcpy(out, archive.data() + at, count);
                      return true;
                    });
  ZipDirectory dir;
  EXPECT_TRUE(readDirectory(bytes, &dir));
  return dir;
}

std::set<std::string> filesOf(const fs::path& root) {
  std::set<std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.insert(fs::relative(e.path(), root).generic_string());
  return out;
}

// Feeds the ranges still wanted in pieces of `chunk` bytes, from
// nextOffset() on, stopping once `budget` bytes went in this call.
bool feedRanges(StreamExtract& s, const std::string& archive, size_t chunk, Failure* error,
                uint64_t budget = ~uint64_t{0}) {
  while (s.bytesFed() < s.bytesToFetch() && budget > 0) {
    const uint64_t at = s.nextOffset();
    const auto& ranges = s.ranges();
    const auto r = std::find_if(ranges.begin(), ranges.end(),
                                [&](const ByteRange& b) { return b.first <= at && at < b.end; });
    if (r == ranges.end()) return false;
    const uint64_t n = std::min<uint64_t>({chunk, r->end - at, budget});
    if (!s.feed(at, reinterpret_cast<const unsigned char*>(archive.data()) + at,
                static_cast<size_t>(n), error))
      return false;
    budget -= n;
  }
  return true;
}

// A target folder and an archive streamed into it.
struct Streamed {
  TempDir dir;
  std::wstring target = dir.file("target");
  Failure error;
  std::vector<uint32_t> indexes;
  fs::path path(const std::string& rel) const { return fsPath(target) / fs::path(rel); }
  std::unique_ptr<StreamExtract> start(const ZipDirectory& zd, const ExtractOptions& options,
                                       const VolumeQuery& volume = availableBytesOnVolume) {
    auto s = std::make_unique<StreamExtract>(
        zd, L"https://example.test/game.zip",
        [this](const std::wstring&, uint32_t i, uint32_t) { indexes.push_back(i); }, options);
    EXPECT_TRUE(s->streamable());
    EXPECT_TRUE(s->plan(target, volume, &error)) << wideToUtf8(error.text());
    return s;
  }
};

ExtractOptions withWorkers(unsigned workers, uint64_t cap = uint64_t{64} << 20) {
  ExtractOptions options;
  options.workers = workers;
  options.inFlightBytes = cap;
  return options;
}

// Small files in folders, stored and deflated, a repeated name, and a big
// stored and a big deflated entry (each over the memory cap) among them.
struct Mixed {
  std::string archive;
  std::map<std::string, std::string> expected;
  std::vector<uint32_t> fileIndexes;
  Mixed() {
    std::vector<ZipBytesEntry> entries;
    for (int i = 0; i < 40; ++i) {
      const std::string data = i % 3 ? text(37 * i, i) : test::noiseBytes(50 * i, i + 1);
      entries.push_back({"d" + std::to_string(i % 5) + "/f" + std::to_string(i), data, i % 4 == 0});
      if (i == 10) entries.push_back({"big/stored.bin", test::noiseBytes(5u << 19, 3), true});
      if (i == 20) entries.push_back({"big/deflated.txt", text(5u << 19, 4)});
      if (i == 25) entries.push_back({"dup.txt", "first"});
    }
    entries.push_back({"dup.txu", "second"});  // renamed dup.txt below
    entries.push_back({"zero.bin", ""});
    for (size_t i = 0; i < entries.size(); ++i) {
      expected[entries[i].name == "dup.txu" ? "dup.txt" : entries[i].name] = entries[i].data;
      fileIndexes.push_back(static_cast<uint32_t>(i));
    }
    archive = zipOfBytes(entries);
    for (size_t at = archive.find("dup.txu"); at != std::string::npos; at = archive.find("dup.txu"))
      archive[at + 6] = 't';
  }
};
constexpr uint64_t kCap = 2u << 20;  // below each big entry

void expectAllLanded(const Streamed& x, const Mixed& m, const std::string& label) {
  std::set<std::string> names;
  for (const auto& [name, data] : m.expected) names.insert(name);
  EXPECT_EQ(filesOf(fsPath(x.target)), names) << label;
  for (const auto& [name, data] : m.expected)
    EXPECT_TRUE(readBytes(x.path(name)) == data) << label << ": " << name;
  EXPECT_EQ(x.indexes, m.fileIndexes) << label;
}

TEST(ZipStream, EveryFileLandsWhateverThePiecesAndWorkers) {
  const Mixed m;
  const ZipDirectory zd = directoryOf(m.archive);
  for (const size_t chunk : {size_t{1}, size_t{7}, size_t{65536}, m.archive.size()}) {
    for (const unsigned workers : {1u, 2u, 4u}) {
      // Byte by byte is slow under the sanitizers: once, with workers racing.
      if (chunk == 1 && workers != 2) continue;
      const std::string label = std::to_string(chunk) + " bytes a piece, " + std::to_string(workers) + " workers";
      Streamed x;
      std::atomic<uint64_t> largest{0};
      ExtractOptions options = withWorkers(workers, kCap);
      options.onHeld = [&](uint64_t held) {
        uint64_t seen = largest.load();
        while (held > seen && !largest.compare_exchange_weak(seen, held)) {
        }
      };
      const int openBefore = File::openCount();
      auto s = x.start(zd, options);
      EXPECT_EQ(s->ranges().size(), 1u) << label;
      EXPECT_EQ(s->bytesToFetch(), zd.offset - zd.entries.front().local) << label;
      ASSERT_TRUE(feedRanges(*s, m.archive, chunk, &x.error))
          << label << ": " << wideToUtf8(x.error.text());
      ASSERT_TRUE(s->finish(&x.error)) << label << ": " << wideToUtf8(x.error.text());
      s.reset();
      EXPECT_EQ(File::openCount(), openBefore) << label;
      EXPECT_LE(largest.load(), kCap) << label;
      expectAllLanded(x, m, label);
    }
  }
}

// A break inside an entry: the caller reconnects at nextOffset(), the very
// next byte, and everything that waited goes on.
TEST(ZipStream, ABreakInsideAnEntryGoesOnFromTheNextOffset) {
  const Mixed m;
  const ZipDirectory zd = directoryOf(m.archive);
  for (const char* name : {"big/stored.bin", "big/deflated.txt", "d1/f6"}) {
    const auto e = std::find_if(zd.entries.begin(), zd.entries.end(),
                                [&](const DirectoryEntry& d) { return zd.rawName(d) == name; });
    ASSERT_NE(e, zd.entries.end());
    for (const unsigned workers : {1u, 4u}) {
      const std::string label = std::string(name) + ", " + std::to_string(workers) + " workers";
      Streamed x;
      auto s = x.start(zd, withWorkers(workers, kCap));
      const uint64_t cut = e->local + 30 + e->nameLength + e->compSize / 2;
      ASSERT_TRUE(feedRanges(*s, m.archive, 4096, &x.error, cut - s->nextOffset())) << label;
      EXPECT_EQ(s->nextOffset(), cut) << label;
      ASSERT_TRUE(feedRanges(*s, m.archive, 65536, &x.error))
          << label << ": " << wideToUtf8(x.error.text());
      ASSERT_TRUE(s->finish(&x.error)) << label << ": " << wideToUtf8(x.error.text());
      s.reset();
      expectAllLanded(x, m, label);
    }
  }
}

// An abandoned download leaves what one thread would: the files before the
// entry half received, none after, the file that entry would replace as it
// was, no part file, no handle open.
TEST(ZipStream, AnAbandonedDownloadLeavesWhatOneThreadWould) {
  struct Case {
    const char* what;
    size_t badSize;
    bool store;
  };
  const Case cases[] = {{"small deflated entry", 5000, false},
                        {"large deflated entry", 3u << 20, false},
                        {"large stored entry", 3u << 20, true}};
  for (const Case& c : cases) {
    std::vector<ZipBytesEntry> entries;
    std::set<std::string> files;
    for (int i = 0; i < 60; ++i) {
      entries.push_back({"a/before" + std::to_string(i) + ".txt", "antes " + std::to_string(i)});
      files.insert("a/before" + std::to_string(i) + ".txt");
    }
    const std::string bad = c.store ? test::noiseBytes(c.badSize, 3) : text(c.badSize, 3);
    entries.push_back({"a/bad.bin", bad, c.store});
    for (int i = 0; i < 200; ++i) entries.push_back({"b/after" + std::to_string(i) + ".txt", "depois"});
    files.insert("a/bad.bin");
    const std::string archive = zipOfBytes(entries);
    const ZipDirectory zd = directoryOf(archive);
    const DirectoryEntry& e = zd.entries[60];
    for (const unsigned workers : {1u, 2u, 4u}) {
      const std::string label = std::string(c.what) + ", " + std::to_string(workers) + " workers";
      Streamed x;
      fs::create_directories(x.path("a"));
      writeBytes(x.path("a/bad.bin"), "the installed file");
      const int openBefore = File::openCount();
      auto s = x.start(zd, withWorkers(workers, kCap));
      const uint64_t cut = e.local + 30 + e.nameLength + e.compSize / 2;
      ASSERT_TRUE(feedRanges(*s, archive, 1000, &x.error, cut - s->nextOffset())) << label;
      s->abandon();
      EXPECT_EQ(File::openCount(), openBefore) << label;
      EXPECT_EQ(filesOf(fsPath(x.target)), files) << label;
      EXPECT_EQ(readBytes(x.path("a/bad.bin")), "the installed file") << label;
      EXPECT_EQ(readBytes(x.path("a/before59.txt")), "antes 59") << label;
      EXPECT_FALSE(s->feed(s->nextOffset(), reinterpret_cast<const unsigned char*>(archive.data()), 1,
                           &x.error))
          << label;
    }
  }
}

// A repair asks only for the entries whose files differ: one changed, one
// missing, one of the same size with other bytes; an extra file stays, and
// both entries of a repeated name are fetched.
TEST(ZipStream, ARepairFetchesOnlyWhatDiffers) {
  std::vector<ZipBytesEntry> entries;
  for (int i = 0; i < 8; ++i) {
    entries.push_back({"data/f" + std::to_string(i) + ".txt", text(1000 + i, i)});
    // Stored noise, so that the fetched entries' ranges stay apart.
    entries.push_back({"pak/p" + std::to_string(i) + ".pak", test::noiseBytes(300 * 1024, i + 1), true});
  }
  // A name written twice: the file there matches the first entry, which is
  // fetched all the same (the second one replaces it).
  entries.push_back({"data/f0.txu", text(2000, 99)});  // renamed below
  std::string archive = zipOfBytes(entries);
  for (size_t at = archive.find("f0.txu"); at != std::string::npos; at = archive.find("f0.txu"))
    archive[at + 5] = 't';
  entries.back().name = "data/f0.txt";
  std::map<std::string, std::string> expected;
  for (const ZipBytesEntry& e : entries) expected[e.name] = e.data;
  const ZipDirectory zd = directoryOf(archive);
  for (const unsigned workers : {1u, 4u}) {
    const std::string label = std::to_string(workers) + " workers";
    Streamed x;
    for (const ZipBytesEntry& e : entries) {
      fs::create_directories(x.path(e.name).parent_path());
      if (!fs::exists(x.path(e.name))) writeBytes(x.path(e.name), e.data);
    }
    writeBytes(x.path("data/f1.txt"), "changed");                         // entry 2
    fs::remove(x.path("pak/p3.pak"));                                     // entry 7
    std::string same = entries[12].data;                                  // data/f6.txt
    same[500] ^= 1;
    writeBytes(x.path("data/f6.txt"), same);
    writeBytes(x.path("data/extra.txt"), "mine");
    auto s = x.start(zd, withWorkers(workers));
    const auto region = [&](size_t k) {
      return ByteRange{zd.entries[k].local, k + 1 < zd.entries.size() ? zd.entries[k + 1].local : zd.offset};
    };
    std::vector<std::pair<uint64_t, uint64_t>> got, wanted;
    for (const ByteRange& r : s->ranges()) got.emplace_back(r.first, r.end);
    for (const size_t k : {0u, 2u, 7u, 12u, 16u}) wanted.emplace_back(region(k).first, region(k).end);
    EXPECT_EQ(got, wanted) << label;
    EXPECT_EQ(s->keptFiles(), entries.size() - 5) << label;
    ASSERT_TRUE(feedRanges(*s, archive, 65536, &x.error))
        << label << ": " << wideToUtf8(x.error.text());
    ASSERT_TRUE(s->finish(&x.error)) << label << ": " << wideToUtf8(x.error.text());
    for (const auto& [name, data] : expected) EXPECT_TRUE(readBytes(x.path(name)) == data) << label << ": " << name;
    EXPECT_EQ(readBytes(x.path("data/extra.txt")), "mine") << label;
    EXPECT_EQ(x.indexes.size(), entries.size()) << label;
    EXPECT_TRUE(std::is_sorted(x.indexes.begin(), x.indexes.end())) << label;
  }
}

// The offset of entry `k`'s central header.
size_t centralHeader(const std::string& zip, const ZipDirectory& zd, size_t k) {
  size_t at = static_cast<size_t>(zd.offset);
  for (size_t i = 0; i < k; ++i)
    at += 46 + (le32(zip, at + 28) & 0xFFFF) + (le32(zip, at + 30) & 0xFFFF) + (le32(zip, at + 32) & 0xFFFF);
  return at;
}

// A directory that lies: overlapping entries and an offset past the body are
// refused with the directory; a local header that disagrees (another name or
// method, or a header longer than the bytes before the next entry or the
// directory allow) stops the run at that header, before its entry writes
// anything, the files before it landed: on a fresh install, and on a repair
// that fetches that entry alone.
TEST(ZipStream, ADirectoryThatLiesIsRefusedBeforeItsEntryWrites) {
  std::vector<ZipBytesEntry> entries;
  for (int i = 0; i < 6; ++i) entries.push_back({"f" + std::to_string(i) + ".txt", text(3000, i), i % 2 == 0});
  // The last entry's stored bytes are fewer than a lie of 8 more header bytes.
  entries.push_back({"f6.txt", "fim", true});
  const std::string archive = zipOfBytes(entries);
  const ZipDirectory zd = directoryOf(archive);
  const auto extraLength = [&](size_t k, uint16_t length) {
    return [&zd, k, length](std::string& z) {
      z[zd.entries[k].local + 28] = static_cast<char>(length & 0xFF);
      z[zd.entries[k].local + 29] = static_cast<char>(length >> 8);
    };
  };
  struct Lie {
    const char* what;
    std::function<void(std::string&)> patch;
    bool refusedWithTheDirectory;
    size_t liar;  // the entry refused
  };
  const Lie lies[] = {
      {"an entry overlapping the one before",
       [&](std::string& z) {
         put32(z, centralHeader(z, zd, 3) + 42, static_cast<uint32_t>(zd.entries[2].local + 40));
       },
       true, 3},
      {"a local offset past the body",
       [&](std::string& z) {
         put32(z, centralHeader(z, zd, 3) + 42, static_cast<uint32_t>(zd.offset + 10));
       },
       true, 3},
      {"a local header with another name",
       [&](std::string& z) { z[zd.entries[3].local + 30] = 'g'; }, false, 3},
      {"a local header with another method",
       [&](std::string& z) { z[zd.entries[3].local + 8] = 8 - z[zd.entries[3].local + 8]; }, false,
       3},
      {"the last local header 8 bytes longer", extraLength(6, 8), false, 6},
      {"a middle local header 65535 bytes longer", extraLength(3, 65535), false, 3},
  };
  for (const Lie& lie : lies) {
    std::string z = archive;
    lie.patch(z);
    ZipDirectory told;
    RangedBytes bytes(z.size(), z, {});
    const bool read = readDirectory(bytes, &told);
    EXPECT_EQ(read, !lie.refusedWithTheDirectory) << lie.what;
    if (!read) continue;
    const std::string liar = entries[lie.liar].name;
    for (const bool repair : {false, true}) {
      for (const unsigned workers : {1u, 4u}) {
        const std::string label = std::string(lie.what) + (repair ? ", repair, " : ", ") +
                                  std::to_string(workers) + " workers";
        Streamed x;
        fs::create_directories(fsPath(x.target));
        // A repair has every file but the liar's whole: its entry alone is fetched.
        std::set<std::string> files{liar};
        for (size_t k = 0; k < entries.size(); ++k)
          if (k < lie.liar || (repair && k != lie.liar)) {
            files.insert(entries[k].name);
            if (repair) writeBytes(x.path(entries[k].name), entries[k].data);
          }
        writeBytes(x.path(liar), "the installed file");
        auto s = x.start(told, withWorkers(workers));
        EXPECT_EQ(s->keptFiles(), repair ? entries.size() - 1 : 0u) << label;
        EXPECT_FALSE(feedRanges(*s, z, 512, &x.error)) << label;
        EXPECT_EQ(x.error.text(), zipCorrupt(L"https://example.test/game.zip").text()) << label;
        // Refused at the liar's fixed header: no byte past it taken.
        ASSERT_EQ(s->ranges().size(), 1u) << label;
        EXPECT_LE(s->ranges().front().first + s->bytesFed(), told.entries[lie.liar].local + 30)
            << label;
        EXPECT_FALSE(s->finish(&x.error)) << label;
        s.reset();
        EXPECT_EQ(filesOf(fsPath(x.target)), files) << label;
        EXPECT_EQ(readBytes(x.path(liar)), "the installed file") << label;
        for (size_t k = 0; k < entries.size(); ++k) {
          if (k != lie.liar && files.count(entries[k].name)) {
            EXPECT_TRUE(readBytes(x.path(entries[k].name)) == entries[k].data)
                << label << ": " << entries[k].name;
          }
        }
      }
    }
  }
}

// An end record that counts fewer entries than the directory holds would
// hide the rest: refused with the directory, as the archive on disk is, with
// the same text.
TEST(ZipStream, AnEndRecordCountingFewerEntriesIsRefusedAsOnDisk) {
  std::vector<ZipBytesEntry> entries;
  for (int i = 0; i < 5; ++i) entries.push_back({"f" + std::to_string(i) + ".txt", text(500, i)});
  const std::string archive = zipOfBytes(entries);
  for (const uint16_t count : {uint16_t{5}, uint16_t{4}, uint16_t{1}}) {
    const std::string label = std::to_string(count) + " of 5 counted";
    std::string z = archive;
    const size_t end = z.rfind(std::string("PK\5\6", 4));
    ASSERT_NE(end, std::string::npos);
    for (const size_t field : {end + 8, end + 10}) {  // this disk's count and the total
      z[field] = static_cast<char>(count & 0xFF);
      z[field + 1] = static_cast<char>(count >> 8);
    }
    ZipDirectory zd;
    RangedBytes bytes(z.size(), z.substr(z.size() - 100),
                      [&](uint64_t at, uint32_t n, unsigned char* out) {
                        std::memcpy(out, z.data() + at, n);
                        return true;
                      });
    EXPECT_EQ(readDirectory(bytes, &zd), count == 5) << label;
    TempDir dir;
    writeBytes(dir.file("game.zip"), z);
    Failure error;
    EXPECT_EQ(extractZipToFolder(dir.file("game.zip"), dir.file("target"), {}, &error), count == 5)
        << label;
    if (count != 5) {
      EXPECT_EQ(error.text(), zipCorrupt(dir.file("game.zip")).text()) << label;
      EXPECT_TRUE(filesOf(fsPath(dir.file("target"))).empty()) << label;
    }
  }
}

// Bytes that fail their entry's check, stored or deflated, gathered whole or
// piped to a worker, never land: the file already there stays, the files
// before it landed.
TEST(ZipStream, BytesThatFailTheirCheckDoNotLand) {
  for (const bool store : {true, false}) {
    for (const size_t size : {size_t{3000}, size_t{3} << 20}) {
      std::vector<ZipBytesEntry> entries;
      for (int i = 0; i < 4; ++i) entries.push_back({"f" + std::to_string(i) + ".txt", text(size, i), store});
      std::string z = zipOfBytes(entries);
      const ZipDirectory zd = directoryOf(z);
      const size_t at = zd.entries[2].local + 30 + 6 + 100;  // inside f2's data
      z[at] = static_cast<char>(z[at] ^ 0x20);
      for (const unsigned workers : {1u, 4u}) {
        const std::string label = std::string(store ? "stored" : "deflated") + ", " + std::to_string(size) +
                                  " bytes, " + std::to_string(workers) + " workers";
        Streamed x;
        fs::create_directories(fsPath(x.target));
        writeBytes(x.path("f2.txt"), "the installed file");
        // A cap that pipes the large entries to a worker.
        auto s = x.start(zd, withWorkers(workers, 4u << 20));
        const bool fed = feedRanges(*s, z, 64 * 1024, &x.error);
        EXPECT_FALSE(fed && s->finish(&x.error)) << label;
        EXPECT_NE(x.error.text().find(L"f2.txt"), std::wstring::npos)
            << label << ": " << wideToUtf8(x.error.text());
        EXPECT_EQ(readBytes(x.path("f2.txt")), "the installed file") << label;
        EXPECT_TRUE(readBytes(x.path("f1.txt")) == entries[1].data) << label;
        EXPECT_FALSE(fs::exists(x.path("f3.txt"))) << label;
      }
    }
  }
}

// Only plain stored or deflated entries, in the file in directory order, can
// be walked as they arrive; anything else takes the archive on disk.
TEST(ZipStream, OnlyPlainEntriesInFileOrderStream) {
  const std::string archive = zipOfBytes({{"a", "a"}, {"b", "b", true}, {"c", "c"}});
  struct Case {
    const char* what;
    std::function<void(ZipDirectory&)> change;
    bool streamable;
  };
  const Case cases[] = {
      {"as written", [](ZipDirectory&) {}, true},
      // BZIP2 where the archive reader decodes it (natively), else refused
      // by the plan, from the directory.
      {"another method", [](ZipDirectory& d) { d.entries[1].method = 12; }, !decodesMethod(12)},
      {"a method nothing decodes", [](ZipDirectory& d) { d.entries[1].method = 9; }, true},
      {"encrypted", [](ZipDirectory& d) { d.entries[2].flags |= 1; }, false},
      {"out of file order", [](ZipDirectory& d) { std::swap(d.entries[0], d.entries[1]); }, false},
  };
  for (const Case& c : cases) {
    ZipDirectory zd = directoryOf(archive);
    c.change(zd);
    EXPECT_EQ(StreamExtract(zd, L"z", {}).streamable(), c.streamable) << c.what;
  }
}

// Too little room is known from the directory, before a byte is fetched.
TEST(ZipStream, TooLittleRoomIsRefusedBeforeAnyByteIsFetched) {
  const std::string archive = zipOfBytes({{"a.bin", std::string(3 << 20, 'a')}, {"b.bin", "b"}});
  const ZipDirectory zd = directoryOf(archive);
  Streamed x;
  StreamExtract s(zd, L"https://example.test/game.zip", {}, withWorkers(2));
  const VolumeQuery oneMiB = [](const std::wstring&, uint64_t* bytes) {
    *bytes = (1 << 20) + 5;
    return true;
  };
  EXPECT_FALSE(s.plan(x.target, oneMiB, &x.error));
  EXPECT_EQ(meaning(x.error),
            meaning(Message(msg::kZipNoSpace).arg("dir", x.target).num("need", 4).num("free", 1)));
  EXPECT_FALSE(fs::exists(fsPath(x.target)));
}

// A method nothing decodes is refused from the directory, naming it, before
// a byte of any entry is asked for.
TEST(ZipStream, AMethodNothingDecodesIsRefusedBeforeAnyByteIsFetched) {
  ZipDirectory zd = directoryOf(zipOfBytes({{"a.txt", "a"}, {"data/b.bin", "b", true}}));
  zd.entries[1].method = 9;
  Streamed x;
  StreamExtract s(zd, L"https://example.test/game.zip", {}, withWorkers(2));
  ASSERT_TRUE(s.streamable());
  EXPECT_FALSE(s.plan(x.target, availableBytesOnVolume, &x.error));
  EXPECT_EQ(
      meaning(x.error),
      meaning(
          Message(msg::kZipMethod).arg("method", L"Deflate64 (9)").arg("entry", L"data/b.bin")));
  EXPECT_FALSE(fs::exists(fsPath(x.target)));
}

// A release that turns a file into a folder and a folder into a file
// streams as it extracts from disk: decided by the plan, before any write.
TEST(ZipStream, ReleasesThatSwapFilesAndFoldersArePlannedAsOnDisk) {
  const std::string archive =
      zipOfBytes({{"first.txt", "new"}, {"maps/m1.dat", "m1"}, {"cfg", "settings"}});
  const ZipDirectory zd = directoryOf(archive);
  for (const bool playerFiles : {false, true}) {
    for (const unsigned workers : {1u, 4u}) {
      const std::string label =
          std::string(playerFiles ? "a folder with files" : "an empty folder") + ", " +
          std::to_string(workers) + " workers";
      Streamed x;
      fs::create_directories(x.path("cfg"));
      if (playerFiles) writeBytes(x.path("cfg/a.txt"), "mine");
      writeBytes(x.path("maps"), "old map");
      writeBytes(x.path("first.txt"), "old");
      StreamExtract s(zd, L"https://example.test/game.zip", {}, withWorkers(workers));
      if (playerFiles) {
        EXPECT_FALSE(s.plan(x.target, availableBytesOnVolume, &x.error)) << label;
        EXPECT_EQ(
            meaning(x.error),
            meaning(
                Message(msg::kZipFolderInTheWay).arg("path", x.target + kPathSeparator + L"cfg")))
            << label;
        EXPECT_EQ(readBytes(x.path("maps")), "old map") << label;
        EXPECT_EQ(readBytes(x.path("first.txt")), "old") << label;
        EXPECT_EQ(readBytes(x.path("cfg/a.txt")), "mine") << label;
        continue;
      }
      ASSERT_TRUE(s.plan(x.target, availableBytesOnVolume, &x.error))
          << label << ": " << wideToUtf8(x.error.text());
      ASSERT_TRUE(feedRanges(s, archive, 65536, &x.error))
          << label << ": " << wideToUtf8(x.error.text());
      ASSERT_TRUE(s.finish(&x.error)) << label << ": " << wideToUtf8(x.error.text());
      EXPECT_EQ(readBytes(x.path("maps/m1.dat")), "m1") << label;
      EXPECT_EQ(readBytes(x.path("cfg")), "settings") << label;
      EXPECT_EQ(readBytes(x.path("first.txt")), "new") << label;
    }
  }
}

// A streamed repair on a nearly full volume: every file comes again (same
// size, other bytes) and only replaces its own size, so it fits whatever
// the workers hold at once (the first file's slow close lets them get
// ahead).
TEST(ZipStream, ARepairFitsANearlyFullVolumeWhateverTheWorkers) {
  TempDir root;
  const std::wstring volume = root.file("volume");
  fs::create_directories(fsPath(volume));
  test::SmallVolume small(volume, 8);
  if (!small.active()) GTEST_SKIP() << "no small volume can be mounted here";
  std::vector<ZipBytesEntry> entries;
  for (int i = 0; i < 6; ++i)
    entries.push_back(
        {"data/f0" + std::to_string(i) + ".bin", test::noiseBytes(1u << 20, i + 1), true});
  const std::string archive = zipOfBytes(entries);
  const ZipDirectory zd = directoryOf(archive);
  const std::wstring target = volume + kPathSeparator + L"Korvan";
  for (const unsigned workers : {1u, 4u}) {
    const std::string label = std::to_string(workers) + " workers";
    fs::create_directories(fsPath(target) / "data");
    for (const ZipBytesEntry& e : entries) {
      std::string other = e.data;
      other[100] ^= 1;
      writeBytes(fsPath(target) / e.name, other);
    }
    Failure error;
    ExtractOptions options = withWorkers(workers);
    options.beforeClose = [](const std::wstring& dest) {
      if (dest.size() >= 7 && dest.compare(dest.size() - 7, 7, L"f00.bin") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
      return true;
    };
    StreamExtract s(zd, L"https://example.test/game.zip", {}, options);
    ASSERT_TRUE(s.plan(target, availableBytesOnVolume, &error))
        << label << ": " << wideToUtf8(error.text());
    EXPECT_EQ(s.keptFiles(), 0u) << label;
    ASSERT_TRUE(feedRanges(s, archive, 65536, &error)) << label << ": " << wideToUtf8(error.text());
    ASSERT_TRUE(s.finish(&error)) << label << ": " << wideToUtf8(error.text());
    for (const ZipBytesEntry& e : entries)
      EXPECT_TRUE(readBytes(fsPath(target) / e.name) == e.data) << label << ": " << e.name;
    fs::remove_all(fsPath(target));
  }
}

// The directory outside the tail at hand is read through ranged reads, to
// the same entries as when the whole archive is at hand.
TEST(ZipStream, TheDirectoryOutsideTheTailIsReadByRanges) {
  std::vector<ZipBytesEntry> entries;
  for (int i = 0; i < 500; ++i) entries.push_back({"pasta/arquivo número " + std::to_string(i), text(i, i)});
  const std::string archive = zipOfBytes(entries);
  int reads = 0;
  const ZipDirectory whole = directoryOf(archive, archive.size(), &reads);
  EXPECT_EQ(reads, 0);
  const ZipDirectory ranged = directoryOf(archive, 100, &reads);
  EXPECT_GT(reads, 0);
  // The bytes a tail holds are not asked for again.
  uint64_t readEnd = 0;
  EXPECT_EQ(directoryOf(archive, 4096, nullptr, &readEnd).entries.size(), entries.size());
  EXPECT_EQ(readEnd, archive.size() - 4096);
  ASSERT_EQ(ranged.entries.size(), entries.size());
  EXPECT_EQ(ranged.offset, whole.offset);
  EXPECT_EQ(ranged.declaredBytes, whole.declaredBytes);
  for (size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(ranged.name(ranged.entries[i]), utf8ToWide(entries[i].name));
    EXPECT_EQ(ranged.entries[i].local, whole.entries[i].local);
    EXPECT_EQ(ranged.entries[i].size, entries[i].data.size());
  }
}

}  // namespace
}  // namespace korvan
