// Zip reading and extraction over real files: archives are built per test
// with libzip's writer, then damaged, locked or made hostile where a case
// needs it.
#include "core/zip/zip_reader.h"
#include "tests/support/zip_writer.h"

#include <gtest/gtest.h>
#include <zip.h>

#ifndef _WIN32
#include <sched.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "core/os/failure_cause.h"
#include "core/os/file.h"
#include "core/os/os_messages.h"
#include "core/os/text.h"
#include "core/zip/zip_messages.h"
#include "tests/support/meaning.h"
#include "tests/support/platform.h"
#include "tests/support/temp_dir.h"

namespace korvan {
namespace {

using test::meaning;

namespace fs = std::filesystem;
using test::fsPath;
using test::readBytes;
using test::TempDir;
using test::widePath;
using test::writeBytes;

struct Entry {
  std::string name;  // bytes as stored; a trailing '/' makes a directory entry
  std::string data;
  bool store = false;     // no compression, so tests can find and patch the bytes
  bool encrypt = false;   // traditional PKWARE, password "pw"
  uint32_t unixMode = 0;  // when set, stored as Unix external attributes
};

std::string buildZip(const std::vector<Entry>& entries) {
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, nullptr);
  zip_t* za = zip_open_from_source(memory, ZIP_TRUNCATE, nullptr);
  EXPECT_NE(za, nullptr);
  zip_source_keep(memory);
  for (const Entry& e : entries) {
    zip_int64_t index;
    if (!e.name.empty() && e.name.back() == '/') {
      index = zip_dir_add(za, e.name.c_str(), ZIP_FL_ENC_GUESS);
    } else {
      zip_source_t* data = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
      index = zip_file_add(za, e.name.c_str(), data, ZIP_FL_ENC_GUESS);
    }
    EXPECT_GE(index, 0) << e.name << ": " << zip_strerror(za);
    if (e.store) zip_set_file_compression(za, index, ZIP_CM_STORE, 0);
    if (e.encrypt) {
      EXPECT_EQ(zip_file_set_encryption(za, index, ZIP_EM_TRAD_PKWARE, "pw"), 0);
    }
    if (e.unixMode)
      zip_file_set_external_attributes(za, index, 0, ZIP_OPSYS_UNIX, e.unixMode << 16);
  }
  EXPECT_EQ(zip_close(za), 0);
  zip_stat_t st;
  zip_source_open(memory);
  zip_source_stat(memory, &st);
  std::string bytes(st.size, '\0');
  zip_source_read(memory, bytes.data(), st.size);
  zip_source_close(memory);
  zip_source_free(memory);
  return bytes;
}

// The files and folders below `root`, as sorted generic relative paths.
std::set<std::string> treeOf(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    out.insert(fs::relative(e.path(), root).generic_string());
  return out;
}

// The regular files alone.
std::set<std::string> filesOf(const fs::path& root) {
  std::set<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_regular_file()) out.insert(fs::relative(e.path(), root).generic_string());
  return out;
}

using Report = std::tuple<std::wstring, uint32_t, uint32_t>;

// A folder holding one archive and the target folder it is extracted into.
struct Extraction {
  TempDir dir;
  std::wstring zip = dir.file("archive.zip");
  std::wstring target = dir.file("target");
  std::vector<Report> reports;
  Failure error = Message::plain(L"(untouched)");

  explicit Extraction(const std::vector<Entry>& entries) { writeBytes(zip, buildZip(entries)); }
  bool run() {
    return extractZipToFolder(
        zip, target,
        [&](const std::wstring& n, uint32_t i, uint32_t c) { reports.emplace_back(n, i, c); },
        &error);
  }
  // Destination path of an entry, as the extraction builds it.
  std::wstring dest(const std::wstring& name) const {
    std::wstring out = target + kPathSeparator;
    for (wchar_t c : name) out += c == L'/' ? kPathSeparator : c;
    return out;
  }
  fs::path path(const std::string& rel) const { return fsPath(target) / fs::path(rel); }
};

// On one thread each file is reported before it is written; workers may
// write a file before its turn comes, and report it in entry order.
TEST(ZipExtract, DirectoryEntriesAreSkippedAndProgressComesBeforeEachFile) {
  Extraction x({{"a/", ""}, {"a/b.txt", "bee"}, {"c.txt", "sea"}});
  bool destinationExistedAtReport = false;
  std::vector<Report> reports;
  ExtractOptions oneThread;
  oneThread.workers = 1;
  ASSERT_TRUE(extractZipToFolder(
      x.zip, x.target,
      [&](const std::wstring& n, uint32_t i, uint32_t c) {
        destinationExistedAtReport |= test::exists(x.dest(n));
        reports.emplace_back(n, i, c);
      },
      &x.error, availableBytesOnVolume, oneThread));
  EXPECT_EQ(reports, (std::vector<Report>{{L"a/b.txt", 1, 3}, {L"c.txt", 2, 3}}));
  EXPECT_FALSE(destinationExistedAtReport);
  EXPECT_EQ(readBytes(x.path("a/b.txt")), "bee");
  EXPECT_EQ(readBytes(x.path("c.txt")), "sea");
  EXPECT_EQ(x.error.text(), L"(untouched)");
}

TEST(ZipExtract, FoldersComeOnlyFromFilesBelowThem) {
  // No directory entries at all (common), and one with nothing below it.
  Extraction x({{"deep/er/still/f.txt", "f"}, {"lonely/", ""}, {"top.txt", ""}});
  ASSERT_TRUE(x.run()) << wideToUtf8(x.error.text());
  EXPECT_EQ(treeOf(fsPath(x.target)), (std::set<std::string>{"deep", "deep/er", "deep/er/still",
                                                             "deep/er/still/f.txt", "top.txt"}));
  EXPECT_EQ(readBytes(x.path("top.txt")), "");  // an empty entry gives an empty file
}

// A 0-byte file, an end record alone, folders alone: nothing to install is
// a broken archive, refused before the target folder is made.
TEST(ZipExtract, ArchivesWithoutFilesAreRefused) {
  for (const auto& entries : {std::vector<Entry>{}, std::vector<Entry>{{"a/", ""}, {"a/b/", ""}}}) {
    Extraction x(entries);
    EXPECT_FALSE(x.run());
    EXPECT_EQ(meaning(x.error), meaning(Message(msg::kZipCorrupt).arg("path", x.zip)));
    EXPECT_TRUE(x.reports.empty());
    EXPECT_FALSE(test::exists(x.target));
  }
  Extraction empty(std::vector<Entry>{});
  writeBytes(empty.zip, "");
  EXPECT_FALSE(empty.run());
  EXPECT_EQ(meaning(empty.error), meaning(Message(msg::kZipCorrupt).arg("path", empty.zip)));
  ZipReader reader;
  EXPECT_FALSE(reader.open(empty.zip, nullptr)) << "a 0-byte file is no archive";
}

TEST(ZipExtract, LargeEntriesStreamIntact) {
  // Several blocks of both methods, so block boundaries and the CRC over the
  // whole entry are exercised.
  const std::string noise = test::noiseBytes(3 * 1024 * 1024 + 17, 7);
  std::string text;
  while (text.size() < 5 * 1024 * 1024)
    text += "linha de texto que comprime bem " + std::to_string(text.size()) + "\n";
  Extraction x({{"noise.bin", noise, true}, {"text.txt", text}});
  ASSERT_TRUE(x.run()) << wideToUtf8(x.error.text());
  EXPECT_TRUE(readBytes(x.path("noise.bin")) == noise);
  EXPECT_TRUE(readBytes(x.path("text.txt")) == text);
}

TEST(ZipExtract, ExistingFilesAreReplaced) {
  Extraction x(std::vector<Entry>{{"keep/a.txt", "new"}});
  fs::create_directories(x.path("keep"));
  writeBytes(x.path("keep/a.txt"), "an older and much longer content");
  ASSERT_TRUE(x.run()) << wideToUtf8(x.error.text());
  EXPECT_EQ(readBytes(x.path("keep/a.txt")), "new");
}

// A run killed mid-extraction leaves part files beside the files it was
// replacing. The next run deletes them in the folders it writes into (eight
// beside one entry once took every name a part file may have), and a
// successful run leaves none.
TEST(ZipExtract, PartFilesAnEndedRunLeftAreDeletedFirst) {
  const std::string big = test::noiseBytes((1u << 20) + 100, 4);  // written on the extraction thread
  for (const unsigned threads : {0u, 4u}) {
    Extraction x({{"a.txt", "new a"}, {"sub/big.bin", big, true}, {"sub/c.txt", "c"}});
    fs::create_directories(x.path("sub"));
    writeBytes(x.path("a.txt"), "old a");
    for (const char* n : {"", "1", "2", "3", "4", "5", "6", "7"})
      writeBytes(x.path(std::string("a.txt.korvan-part") + n), "torn");
    for (const char* n : {"", "1", "2", "3", "4", "5", "6", "7"})
      writeBytes(x.path(std::string("sub/big.bin.korvan-part") + n), "torn");
    writeBytes(x.path("sub/big.bin.korvan-part"), std::string(3u << 20, 'x'));
    writeBytes(x.path("sub/gone.dat.korvan-part"), "a file this archive no longer has");
    ExtractOptions options;
    options.workers = threads;
    ASSERT_TRUE(extractZipToFolder(x.zip, x.target, {}, &x.error, availableBytesOnVolume, options))
        << threads << " threads: " << wideToUtf8(x.error.text());
    EXPECT_EQ(filesOf(fsPath(x.target)), (std::set<std::string>{"a.txt", "sub/big.bin", "sub/c.txt"}))
        << threads << " threads";
    EXPECT_EQ(readBytes(x.path("a.txt")), "new a");
    EXPECT_TRUE(readBytes(x.path("sub/big.bin")) == big);
  }
  // One entry alone, as the reader extracts it.
  Extraction one(std::vector<Entry>{{"a.txt", "new a"}});
  fs::create_directories(fsPath(one.target));
  for (const char* n : {"", "1", "2", "3", "4", "5", "6", "7"})
    writeBytes(one.path(std::string("a.txt.korvan-part") + n), "torn");
  ZipReader reader;
  ASSERT_TRUE(reader.open(one.zip, &one.error));
  ASSERT_TRUE(reader.extractEntryToFile(0, one.dest(L"a.txt"), &one.error))
      << wideToUtf8(one.error.text());
  EXPECT_EQ(filesOf(fsPath(one.target)), std::set<std::string>{"a.txt"});
}

// A file that cannot be created stops the extraction: earlier files stay,
// later ones are not written.
TEST(ZipExtract, UncreatableDestinationStopsWithItsPath) {
  struct Case {
    const char* what;
    // Returns what must stay open while extracting.
    File (*prepare)(const fs::path& blocked);
    bool sharingModesOnly = false;  // POSIX lets a file held open be replaced
  };
  // (A folder in the way is the plan's: ReleasesThatSwapFilesAndFolders.)
  const Case cases[] = {
      {"read-only file",
       [](const fs::path& p) {
         writeBytes(p, "old");
         fs::permissions(p, fs::perms::owner_read, fs::perm_options::replace);
         return File();
       }},
      {"file held open elsewhere",
       [](const fs::path& p) {
         writeBytes(p, "old");
         return File::openRead(widePath(p));
       },
       true},
  };
  const bool sharingModes = kPathSeparator == L'\\';
  std::string notRun;
  for (const Case& c : cases) {
    if (c.sharingModesOnly && !sharingModes) continue;
    Extraction x({{"1.txt", "one"}, {"blocked.txt", "two"}, {"3.txt", "three"}});
    fs::create_directories(fsPath(x.target));
    File held = c.prepare(x.path("blocked.txt"));
    if (File::createWrite(x.dest(L"blocked.txt"))) {
      // Root ignores permission bits: scripts/test runs this row again unprivileged.
      notRun += std::string(notRun.empty() ? "" : ", ") + c.what;
      continue;
    }
    std::mutex closedMutex;
    std::set<std::wstring> closed;
    ExtractOptions options;
    options.beforeClose = [&](const std::wstring& dest) {
      std::lock_guard<std::mutex> lock(closedMutex);
      closed.insert(dest);
      return true;
    };
    EXPECT_FALSE(extractZipToFolder(x.zip, x.target, {}, &x.error, availableBytesOnVolume, options))
        << c.what;
    EXPECT_EQ(meaning(x.error),
              meaning(Message(msg::kFileCreate).arg("path", x.dest(L"blocked.txt"))))
        << c.what;
    EXPECT_EQ(readBytes(x.path("1.txt")), "one") << c.what;
    EXPECT_FALSE(fs::exists(x.path("3.txt"))) << c.what;
    // Asked before any data: nothing was written for it, not even beside it.
    EXPECT_EQ(closed.count(x.dest(L"blocked.txt")), 0u) << c.what;
    held.close();
    fs::permissions(x.path("blocked.txt"), fs::perms::owner_all, fs::perm_options::add);
  }
  if (!notRun.empty()) GTEST_SKIP() << "the file stays writable here, not run: " << notRun;
}

// Extraction skips the probe of a destination only in a folder it created
// itself, so "created" must be true for a new folder alone.
TEST(ZipExtract, FoldersReportWhetherTheyAreNew) {
  TempDir dir;
  writeBytes(dir.file("file"), "x");
  struct Case {
    std::wstring path;
    bool ok, created;
  };
  const Case cases[] = {
      {dir.file("new"), true, true},
      {dir.file("new"), true, false},  // the second time it exists
      {dir.file("a") + kPathSeparator + L"b" + kPathSeparator + L"c", true, true},
      {dir.file("a"), true, false},
      {dir.file("file") + kPathSeparator + L"below", false, false},
  };
  for (const Case& c : cases) {
    bool created = !c.created;
    EXPECT_EQ(createDirectories(c.path, &created), c.ok) << wideToUtf8(c.path);
    EXPECT_EQ(created, c.created) << wideToUtf8(c.path);
    EXPECT_EQ(fs::is_directory(fsPath(c.path)), c.ok) << wideToUtf8(c.path);
  }
}

// Offset of the central-directory header of entry `index`.
size_t centralHeader(const std::string& zip, int index) {
  size_t at = zip.find("PK\x01\x02");
  while (index-- > 0) at = zip.find("PK\x01\x02", at + 4);
  return at;
}

void put32(std::string& zip, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) zip[at + i] = static_cast<char>(v >> (8 * i));
}

uint32_t le32At(const std::string& zip, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(zip[at + i]);
  return v;
}

// The archive with its `count` central headers in reverse order: still
// valid, its data no longer in directory order.
std::string reverseCentralHeaders(const std::string& zip, int count) {
  const size_t eocd = zip.find("PK\x05\x06");
  std::string out = zip.substr(0, centralHeader(zip, 0));
  for (int i = count - 1; i >= 0; --i) {
    const size_t at = centralHeader(zip, i);
    out += zip.substr(at, (i + 1 < count ? centralHeader(zip, i + 1) : eocd) - at);
  }
  return out + zip.substr(eocd);
}

// Entries that cannot be read back intact: the entries before them stay, the
// failed one leaves nothing, the ones after are not written. Stored entries
// are checked by libzip; deflated ones by our own code, in one piece up to
// 4 MiB and streamed above that.
TEST(ZipExtract, UnreadableEntriesFailWithoutLeavingAFile) {
  const std::string payload = "PAYLOAD-0123456789-PAYLOAD";
  std::string text, big;
  for (int i = 0; i < 200; ++i) text += "texto repetido " + std::to_string(i % 7) + "\n";
  while (big.size() < (5u << 20)) big += "linha longa " + std::to_string(big.size() % 977) + "\n";
  const auto bigSize = static_cast<uint32_t>(big.size());
  // Central header fields: CRC at +16, compressed size at +20, size at +24.
  struct Case {
    const char* what;
    Entry bad;
    std::function<void(std::string&)> damage;
  };
  const Case cases[] = {
      {"encrypted", {"bad.txt", payload, false, true}, nullptr},
      {"stored, a data byte changed",
       {"bad.txt", payload, true},
       [&](std::string& z) { z[z.find(payload) + 3] ^= 0x20; }},
      {"stored, more data than declared",
       {"bad.txt", payload, true},
       [](std::string& z) { put32(z, centralHeader(z, 1) + 24, 5); }},
      {"stored, no data for a declared size",
       {"bad.txt", payload, true},
       [](std::string& z) { put32(z, centralHeader(z, 1) + 20, 0); }},
      {"deflated, CRC does not match",
       {"bad.txt", text},
       [](std::string& z) { z[centralHeader(z, 1) + 16] ^= 1; }},
      {"deflated, more data than declared",
       {"bad.txt", text},
       [](std::string& z) { put32(z, centralHeader(z, 1) + 24, 100); }},
      {"deflated, less data than declared",
       {"bad.txt", text},
       [&](std::string& z) {
         put32(z, centralHeader(z, 1) + 24, static_cast<uint32_t>(text.size() + 1));
       }},
      {"deflated, stream cut short",
       {"bad.txt", text},
       [](std::string& z) { put32(z, centralHeader(z, 1) + 20, 10); }},
      {"streamed, CRC does not match",
       {"bad.txt", big},
       [](std::string& z) { z[centralHeader(z, 1) + 16] ^= 1; }},
      {"streamed, more data than declared",
       {"bad.txt", big},
       [](std::string& z) { put32(z, centralHeader(z, 1) + 24, (4u << 20) + 1); }},
      {"streamed, less data than declared",
       {"bad.txt", big},
       [&](std::string& z) { put32(z, centralHeader(z, 1) + 24, bigSize + 1); }},
      {"streamed, stream cut short",
       {"bad.txt", big},
       [](std::string& z) { put32(z, centralHeader(z, 1) + 20, 1000); }},
      {"deflated, invalid stream",
       {"bad.txt", text},
       [](std::string& z) {
         // First byte of the data: a reserved block type (BTYPE 11).
         const size_t local = z.find("PK\x03\x04", 1);
         z[local + 30 + 7] = 0x07;
       }},
  };
  for (const Case& c : cases) {
    Extraction x({{"first.txt", "1"}, c.bad, {"after.txt", "3"}});
    if (c.damage) {
      std::string bytes = readBytes(x.zip);
      c.damage(bytes);
      writeBytes(x.zip, bytes);
    }
    EXPECT_FALSE(x.run()) << c.what;
    EXPECT_EQ(meaning(x.error),
              meaning(Message(msg::kZipExtractEntry).arg("path", x.dest(L"bad.txt"))))
        << c.what;
    EXPECT_EQ(treeOf(fsPath(x.target)), std::set<std::string>{"first.txt"}) << c.what;
  }
  // The same archives undamaged extract (the cases fail for their damage).
  Extraction good({{"first.txt", "1"}, {"small.txt", text}, {"big.txt", big}});
  ASSERT_TRUE(good.run()) << wideToUtf8(good.error.text());
  EXPECT_EQ(readBytes(good.path("small.txt")), text);
  EXPECT_TRUE(readBytes(good.path("big.txt")) == big);
}

// Over an installed game, an entry that fails (bad data, a full disk) leaves
// the file it was to replace as it was, and no partial file beside it.
TEST(ZipExtract, AFailedEntryKeepsTheFileItWasReplacing) {
  const std::string data = test::noiseBytes(200000, 5);
  struct Case {
    const char* what;
    bool fullDisk;
  };
  std::string notRun;
  for (const Case c : {Case{"CRC mismatch", false}, Case{"disk full", true}}) {
    Extraction x({{"Launcher.exe", data, true}});
    std::string bytes = readBytes(x.zip);
    if (!c.fullDisk) bytes[bytes.find(data) + 100] ^= 1;
    writeBytes(x.zip, bytes);
    fs::create_directories(fsPath(x.target));
    writeBytes(x.path("Launcher.exe"), "the installed launcher");
    test::FileSizeLimit limit(c.fullDisk ? 100000 : ~uint64_t{0} >> 1);
    if (c.fullDisk && !limit.active()) {
      notRun = c.what;
      continue;
    }
    EXPECT_FALSE(x.run()) << c.what;
    EXPECT_EQ(meaning(x.error),
              meaning(Message(msg::kZipExtractEntry).arg("path", x.dest(L"Launcher.exe"))))
        << c.what;
    EXPECT_EQ(readBytes(x.path("Launcher.exe")), "the installed launcher") << c.what;
    EXPECT_EQ(treeOf(fsPath(x.target)), std::set<std::string>{"Launcher.exe"}) << c.what;
  }
  if (!notRun.empty()) GTEST_SKIP() << "no file size limit here, not run: " << notRun;
}

// Zip bombs: entries that share or overlap their stored bytes (a few KB that
// declare gigabytes), or data running into the central directory, are
// refused when the archive opens.
TEST(ZipExtract, OverlappingEntriesAreRefusedBeforeAnythingIsWritten) {
  const std::string zeros(16 << 20, '\0');
  const auto bomb = [&] {
    // 80 central entries for one local entry of 16 MiB of zeros: 1.25 GiB.
    std::string z = buildZip({{"a00", zeros}});
    const size_t cd = centralHeader(z, 0);
    const size_t eocd = z.find("PK\x05\x06");
    const std::string header = z.substr(cd, eocd - cd);
    std::string dir;
    for (int i = 0; i < 80; ++i) {
      std::string h = header;
      h[46 + 1] = static_cast<char>('0' + i / 10);
      h[46 + 2] = static_cast<char>('0' + i % 10);
      dir += h;
    }
    std::string out = z.substr(0, cd) + dir + z.substr(eocd);
    const size_t end = cd + dir.size();
    out[end + 8] = out[end + 10] = 80;
    put32(out, end + 12, static_cast<uint32_t>(dir.size()));
    return out;
  };
  struct Case {
    const char* what;
    std::function<std::string()> make;
  };
  const Case cases[] = {
      {"one entry's bytes under many names", bomb},
      {"an entry's data covers the next entry",
       [] {
         std::string z = buildZip({{"a.txt", "first", true}, {"b.txt", "second", true}});
         put32(z, centralHeader(z, 0) + 20, 5 + 30 + 5 + 6);
         return z;
       }},
      {"data runs into the central directory",
       [] {
         std::string z = buildZip({{"a.txt", "first", true}});
         put32(z, centralHeader(z, 0) + 20, 5 + 20);
         return z;
       }},
  };
  for (const Case& c : cases) {
    Extraction x(std::vector<Entry>{{"x", "x"}});
    const std::string bytes = c.make();
    EXPECT_LT(bytes.size(), 100000u) << c.what;
    writeBytes(x.zip, bytes);
    EXPECT_FALSE(x.run()) << c.what;
    EXPECT_EQ(meaning(x.error), meaning(Message(msg::kZipCorrupt).arg("path", x.zip))) << c.what;
    EXPECT_FALSE(test::exists(x.target)) << c.what;
  }
  // Headers in another order than the data overlap nothing: extracted.
  Extraction reordered(std::vector<Entry>{});
  writeBytes(reordered.zip, reverseCentralHeaders(buildZip({{"a.txt", "first", true},
                                                            {"b.txt", "second", true},
                                                            {"c.txt", "third", true}}),
                                                  3));
  ASSERT_TRUE(reordered.run()) << wideToUtf8(reordered.error.text());
  EXPECT_EQ(reordered.reports,
            (std::vector<Report>{{L"c.txt", 0, 3}, {L"b.txt", 1, 3}, {L"a.txt", 2, 3}}));
  EXPECT_EQ(readBytes(reordered.path("a.txt")), "first");
  EXPECT_EQ(readBytes(reordered.path("c.txt")), "third");
}

// More declared data than the target volume holds stops before any write,
// asked of the volume itself or of the nearest existing parent folder.
TEST(ZipExtract, ArchivesLargerThanTheFreeSpaceAreRefused) {
  Extraction x({{"a.bin", std::string(3 << 20, 'a')}, {"b.bin", "b"}});
  std::wstring asked;
  const VolumeQuery oneMiB = [&](const std::wstring& path, uint64_t* bytes) {
    asked = path;
    *bytes = (1 << 20) + 5;
    return true;
  };
  EXPECT_FALSE(extractZipToFolder(x.zip, x.target, {}, &x.error, oneMiB));
  EXPECT_EQ(meaning(x.error),
            meaning(Message(msg::kZipNoSpace).arg("dir", x.target).num("need", 4).num("free", 1)));
  EXPECT_EQ(asked, x.target);
  EXPECT_FALSE(test::exists(x.target));
  const VolumeQuery plenty = [](const std::wstring&, uint64_t* bytes) {
    *bytes = 5 << 20;
    return true;
  };
  EXPECT_TRUE(extractZipToFolder(x.zip, x.target, {}, &x.error, plenty))
      << wideToUtf8(x.error.text());

  // What an install adds: each entry's size less the file it replaces, plus
  // the largest that replaces one (its part file lies beside the old file
  // until the move). Exactly that much free is enough.
  const auto freeBytes = [](uint64_t free) -> VolumeQuery {
    return [free](const std::wstring&, uint64_t* bytes) {
      *bytes = free;
      return true;
    };
  };
  Extraction exact({{"a.bin", std::string(3 << 20, 'a')}, {"b.bin", "b"}});
  EXPECT_TRUE(
      extractZipToFolder(exact.zip, exact.target, {}, &exact.error, freeBytes((3u << 20) + 1)))
      << wideToUtf8(exact.error.text());
  struct Repair {
    const char* what;
    size_t oldSize;  // of a.bin, which the archive holds at 3 MiB
    bool hasB;       // b.bin (1 byte) is there
    uint64_t free;
    std::wstring error;  // empty: it fits
  };
  const Repair repairs[] = {
      {"every file replaced by one of its size", 3 << 20, true, 3 << 20, L""},
      {"the same, a byte short", 3 << 20, true, (3 << 20) - 1, L"3 MB necessários, 2 MB livres"},
      {"a file grows and one is new", 1 << 20, false, 5 << 20, L"6 MB necessários, 5 MB livres"},
      {"the same, exactly enough", 1 << 20, false, (5 << 20) + 1, L""},
  };
  for (const Repair& r : repairs) {
    const std::string old(r.oldSize, 'o');
    writeBytes(exact.path("a.bin"), old);
    if (r.hasB) {
      writeBytes(exact.path("b.bin"), "o");
    } else {
      fs::remove(exact.path("b.bin"));
    }
    exact.error = {};
    EXPECT_EQ(extractZipToFolder(exact.zip, exact.target, {}, &exact.error, freeBytes(r.free)),
              r.error.empty())
        << r.what;
    if (r.error.empty()) {
      EXPECT_TRUE(readBytes(exact.path("a.bin")) == std::string(3 << 20, 'a')) << r.what;
    } else {
      EXPECT_EQ(exact.error.text(), L"espaço insuficiente em " + exact.target + L": " + r.error)
          << r.what;
      EXPECT_TRUE(readBytes(exact.path("a.bin")) == old) << r.what;
    }
  }

  // The real volume: 1000 entries that each declare almost 4 GiB.
  std::vector<Entry> entries;
  for (int i = 0; i < 1000; ++i) entries.push_back({"f" + std::to_string(i), "x", true});
  Extraction huge(entries);
  std::string bytes = readBytes(huge.zip);
  for (int i = 0; i < 1000; ++i) put32(bytes, centralHeader(bytes, i) + 24, 0xFFFFFFFE);
  writeBytes(huge.zip, bytes);
  EXPECT_FALSE(huge.run());
  EXPECT_EQ(huge.error.text().rfind(
                L"espaço insuficiente em " + huge.target + L": 4096000 MB necessários, ", 0),
            0u)
      << wideToUtf8(huge.error.text());
  EXPECT_FALSE(test::exists(huge.target));
}

// Too little room is a full disk, whatever the survey met on its way
// through folders the archive makes.
TEST(ZipExtract, TooLittleRoomIsCausedByAFullDisk) {
  Extraction x({{"sub/deeper/a.bin", std::string(3 << 20, 'a')}, {"sub/b.bin", "b"}});
  const VolumeQuery oneMiB = [](const std::wstring&, uint64_t* bytes) {
    *bytes = 1 << 20;
    return true;
  };
  EXPECT_FALSE(extractZipToFolder(x.zip, x.target, {}, &x.error, oneMiB));
  EXPECT_EQ(meaning(x.error),
            meaning(Message(msg::kZipNoSpace).arg("dir", x.target).num("need", 4).num("free", 1)));
  EXPECT_EQ(x.error.cause.kind, FailureKind::DiskFull);
  EXPECT_FALSE(test::exists(x.target));
}

TEST(ZipExtract, ArchivesThatCannotBeOpened) {
  TempDir dir;
  writeBytes(dir.file("text.zip"), "this is not a zip archive, only text");
  const std::string good = buildZip({{"a.txt", "a"}});
  writeBytes(dir.file("cut.zip"), good.substr(0, good.size() - 10));  // directory cut short
  fs::create_directories(fsPath(dir.file("folder.zip")));
  const std::pair<std::wstring, std::wstring> cases[] = {
      {dir.file("text.zip"), L"zip inválido ou corrompido: "},
      {dir.file("cut.zip"), L"zip inválido ou corrompido: "},
      {dir.file("missing.zip"), L"não foi possível abrir "},
      {dir.file("folder.zip"), L"não foi possível abrir "},
  };
  for (const auto& [zip, text] : cases) {
    Failure error = Message::plain(L"old text");
    int reports = 0;
    EXPECT_FALSE(extractZipToFolder(
        zip, dir.file("out"), [&](auto&&...) { ++reports; }, &error));
    EXPECT_EQ(error.text(), text + zip);
    EXPECT_EQ(reports, 0);
    EXPECT_FALSE(fs::exists(fsPath(dir.file("out"))));
    EXPECT_FALSE(extractZipToFolder(zip, dir.file("out"), {}, nullptr));  // no error string
  }
}

// An archive read in place between other bytes, as an offline package holds
// it: offsets inside it count from the window's start (stored data is
// patched in the bytes around it to show which ones are read), and a window
// that misses the archive or runs past the file is refused.
TEST(ZipExtract, AWindowOfAFileIsReadInPlace) {
  TempDir dir;
  const std::string zip = buildZip({{"a/b.txt", "bee", true}, {"c.txt", std::string(70000, 'c')}});
  const std::string before = "MZ" + std::string(5000, '\0') + buildZip({{"decoy.txt", "no"}});
  const std::string after = std::string(2736, '\xFE');
  const std::wstring pkg = dir.file("pkg.exe");
  writeBytes(pkg, before + zip + after);
  const uint64_t at = before.size(), size = zip.size(), end = at + size + after.size();

  std::vector<Report> reports;
  Failure error;
  ASSERT_TRUE(extractZipToFolder(
      ZipSource(pkg, at, size), dir.file("out"),
      [&](const std::wstring& n, uint32_t i, uint32_t c) { reports.emplace_back(n, i, c); },
      &error))
      << wideToUtf8(error.text());
  EXPECT_EQ(reports, (std::vector<Report>{{L"a/b.txt", 0, 2}, {L"c.txt", 1, 2}}));
  EXPECT_EQ(readBytes(fsPath(dir.file("out")) / "a/b.txt"), "bee");
  EXPECT_EQ(readBytes(fsPath(dir.file("out")) / "c.txt"), std::string(70000, 'c'));
  EXPECT_FALSE(fs::exists(fsPath(dir.file("out")) / "decoy.txt"));

  const std::pair<ZipSource, const char*> refused[] = {
      {ZipSource(pkg, at + 1, size), "starts one byte late"},
      {ZipSource(pkg, at, size - 1), "ends one byte early"},
      {ZipSource(pkg, at, end - at + 1), "runs one byte past the file"},
      {ZipSource(pkg, end + 1, 0), "starts past the file"},
      {ZipSource(pkg, at, ~uint64_t{0} - 1), "a size that wraps"},
  };
  for (const auto& [source, what] : refused) {
    error = {};
    EXPECT_FALSE(extractZipToFolder(source, dir.file("refused"), {}, &error)) << what;
    EXPECT_EQ(meaning(error), meaning(Message(msg::kZipCorrupt).arg("path", pkg))) << what;
    EXPECT_FALSE(fs::exists(fsPath(dir.file("refused")))) << what;
  }
}

TEST(ZipExtract, NamesAreDecodedAsUtf8WhateverTheirFlag) {
  // "ação/mapa.txt" carries the UTF-8 flag; "a\x80z.txt" cannot (not UTF-8),
  // and a reader that honoured the missing flag would read code page 437.
  Extraction x(
      {{"a\xC3\xA7\xC3\xA3o/mapa.txt", "m"}, {"a\x80z.txt", "z"}, {"\xE6\x97\xA5.txt", "d"}});
  ASSERT_TRUE(x.run()) << wideToUtf8(x.error.text());
  const std::wstring utf8Name = std::wstring(L"a") + wchar_t(0xE7) + wchar_t(0xE3) + L"o/mapa.txt";
  const std::wstring badName = std::wstring(L"a") + wchar_t(0xFFFD) + L"z.txt";
  const std::wstring cjkName = std::wstring(1, wchar_t(0x65E5)) + L".txt";
  EXPECT_EQ(x.reports, (std::vector<Report>{{utf8Name, 0, 3}, {badName, 1, 3}, {cjkName, 2, 3}}));
  EXPECT_EQ(readBytes(x.dest(utf8Name)), "m");
  EXPECT_EQ(readBytes(x.dest(badName)), "z");
  EXPECT_EQ(readBytes(x.dest(cjkName)), "d");
}

TEST(ZipExtract, HostileNamesAreRefusedAndNothingLandsOutside) {
  struct Case {
    std::string name;
    bool windowsOnly = false;
  };
  const Case refused[] = {
      {"../korvan-escape.txt"},
      {"a/../../korvan-escape.txt"},
      {"a/b/../../../korvan-escape.txt"},
      {"a\\..\\..\\korvan-escape.txt"},
      {".."},
      {"/korvan-escape-abs.txt"},
      {"\\korvan-escape-abs.txt"},
      {"//server/share/korvan-escape.txt"},
      {"\\\\server\\share\\korvan-escape.txt"},
      {"\\\\?\\C:\\korvan-escape.txt"},
      {"C:korvan-escape.txt"},
      {"C:\\korvan-escape.txt"},
      {"c:/korvan-escape.txt"},
      {"a:b", true},
      {"dir/file.txt:stream", true},
      {"CON", true},
      {"dir/nul.txt", true},
      {"Com1", true},
      // The installer's own files beside the game's: its lock, part files.
      {".korvan-install.lock"},
      {"sub/a.txt.korvan-part"},
      {"DATA.KORVAN-PART2"},
  };
  const bool windows = kPathSeparator == L'\\';
  for (const Case& c : refused) {
    if (c.windowsOnly && !windows) continue;
    TempDir root;
    const fs::path target = root.path() / "a" / "b" / "target";
    const std::wstring targetW = widePath(target);
    writeBytes(root.file("x.zip"),
               buildZip({{"first.txt", "1"}, {c.name, "evil"}, {"last.txt", "3"}}));
    Failure error;
    int reports = 0;
    EXPECT_FALSE(extractZipToFolder(
        root.file("x.zip"), targetW, [&](auto&&...) { ++reports; }, &error))
        << c.name;
    EXPECT_EQ(meaning(error), meaning(Message(msg::kZipBadPath).arg("entry", utf8ToWide(c.name))))
        << c.name;
    EXPECT_EQ(reports, 1) << c.name;  // first.txt only
    EXPECT_EQ(treeOf(root.path()),
              (std::set<std::string>{"x.zip", "a", "a/b", "a/b/target", "a/b/target/first.txt"}))
        << c.name;
  }
  // Absolute names would have landed at the file system's root.
  for (const char* p : {"/korvan-escape-abs.txt", "C:\\korvan-escape.txt"}) {
    std::error_code ec;
    EXPECT_FALSE(fs::exists(p, ec)) << p;
    fs::remove(p, ec);
  }

  // Names that only look suspicious stay below the target.
  Extraction ok({{"a..b.txt", "1"}, {"..hidden", "2"}, {"dir/./x.txt", "3"}, {"x/...y/z", "4"}});
  ASSERT_TRUE(ok.run()) << wideToUtf8(ok.error.text());
  EXPECT_EQ(readBytes(ok.path("a..b.txt")), "1");
  EXPECT_EQ(readBytes(ok.path("..hidden")), "2");
  EXPECT_EQ(readBytes(ok.path("dir/x.txt")), "3");
  EXPECT_EQ(readBytes(ok.path("x/...y/z")), "4");
  if (!windows) {
    // Past a possible drive letter, a colon is a plain character outside Windows.
    Extraction colon({{"ab:c", "c"}, {"x/a:b", "d"}});
    ASSERT_TRUE(colon.run()) << wideToUtf8(colon.error.text());
    EXPECT_EQ(readBytes(colon.path("ab:c")), "c");
    EXPECT_EQ(readBytes(colon.path("x/a:b")), "d");
  }
}

// A release that turns a file into a folder, or a folder into a file, is
// decided before anything is written: a file gives way to the folder the
// archive needs (there or higher up), an empty folder to the file; a folder
// with anything in it is the player's, and nothing is written at all.
TEST(ZipExtract, ReleasesThatSwapFilesAndFolders) {
  struct Case {
    const char* what;
    std::vector<Entry> archive;
    std::map<std::string, std::string> before;  // files; a name ending in '/' is a folder
    std::string refused;                        // the folder named, or empty: it installs
  };
  const Case cases[] = {
      {"a file where a folder goes",
       {{"first.txt", "new"}, {"maps/m1.dat", "m1"}, {"last.txt", "new"}},
       {{"first.txt", "old"}, {"maps", "old map"}},
       ""},
      {"a file above a folder that goes",
       {{"deep/x/y.dat", "y"}, {"deep2/z.dat", "z"}},
       {{"deep", "old"}, {"deep2", "old"}},
       ""},
      {"an empty folder where a file goes",
       {{"first.txt", "new"}, {"cfg", "settings"}},
       {{"first.txt", "old"}, {"cfg/", ""}},
       ""},
      {"a folder with a file where a file goes",
       {{"first.txt", "new"}, {"maps/m1.dat", "m1"}, {"cfg", "settings"}},
       {{"first.txt", "old"}, {"maps", "old map"}, {"cfg/a.txt", "mine"}},
       "cfg"},
      {"a folder with an empty folder where a file goes",
       {{"cfg", "settings"}, {"last.txt", "new"}},
       {{"cfg/sub/", ""}, {"last.txt", "old"}},
       "cfg"},
  };
  for (const Case& c : cases) {
    for (const unsigned workers : {1u, 4u}) {
      const std::string label = std::string(c.what) + ", " + std::to_string(workers) + " workers";
      Extraction x(c.archive);
      for (const auto& [name, data] : c.before) {
        if (name.back() == '/')
          fs::create_directories(x.path(name));
        else
          (fs::create_directories(x.path(name).parent_path()), writeBytes(x.path(name), data));
      }
      const std::set<std::string> treeBefore = treeOf(fsPath(x.target));
      ExtractOptions options;
      options.workers = workers;
      const bool ok =
          extractZipToFolder(x.zip, x.target, {}, &x.error, availableBytesOnVolume, options);
      if (c.refused.empty()) {
        EXPECT_TRUE(ok) << label << ": " << wideToUtf8(x.error.text());
        for (const Entry& e : c.archive) EXPECT_EQ(readBytes(x.path(e.name)), e.data) << label;
      } else {
        EXPECT_FALSE(ok) << label;
        EXPECT_EQ(
            meaning(x.error),
            meaning(Message(msg::kZipFolderInTheWay).arg("path", x.dest(utf8ToWide(c.refused)))))
            << label;
        EXPECT_EQ(treeOf(fsPath(x.target)), treeBefore) << label;
        for (const auto& [name, data] : c.before) {
          if (name.back() != '/') {
            EXPECT_EQ(readBytes(x.path(name)), data) << label;
          }
        }
      }
    }
  }
}

// An entry stored with a method nothing here decodes is refused from the
// directory, naming the method, before any file is written.
TEST(ZipExtract, MethodsNothingDecodesAreRefusedBeforeAnyWrite) {
  Extraction x(
      {{"first.txt", "1", true}, {"data/b.bin", "bytes of b", true}, {"last.txt", "3", true}});
  std::string bytes = readBytes(x.zip);
  // Deflate64 (9) in the entry's local header and its directory record.
  const size_t central = centralHeader(bytes, 1);
  bytes[central + 10] = 9;
  bytes[le32At(bytes, central + 42) + 8] = 9;
  writeBytes(x.zip, bytes);
  for (const unsigned workers : {1u, 4u}) {
    ExtractOptions options;
    options.workers = workers;
    EXPECT_FALSE(
        extractZipToFolder(x.zip, x.target, {}, &x.error, availableBytesOnVolume, options));
    EXPECT_EQ(
        meaning(x.error),
        meaning(
            Message(msg::kZipMethod).arg("method", L"Deflate64 (9)").arg("entry", L"data/b.bin")));
    EXPECT_FALSE(test::exists(x.target));
  }
}

// A file named as a folder another file goes into cannot be both: refused
// from the directory, whichever comes first, before any file is written.
TEST(ZipExtract, AFileNamedAsAFolderOfAnotherIsRefusedBeforeAnyWrite) {
  struct Case {
    const char* what;
    std::vector<Entry> archive;
    const char* refused;  // the entry named in the refusal; empty: it installs
  };
  const Case cases[] = {
      {"the file first", {{"a.txt", "a"}, {"cfg", "file"}, {"cfg/x.ini", "x"}}, "cfg"},
      {"the folder's file first", {{"cfg/x.ini", "x"}, {"cfg", "file"}}, "cfg"},
      {"a folder higher up", {{"data", "file"}, {"data/maps/m1.dat", "m1"}}, "data"},
      {"a name that only starts like the folder", {{"cfg.bak", "b"}, {"cfg/x.ini", "x"}}, ""},
  };
  for (const Case& c : cases) {
    Extraction x(c.archive);
    if (!*c.refused) {
      EXPECT_TRUE(x.run()) << c.what << ": " << wideToUtf8(x.error.text());
      continue;
    }
    EXPECT_FALSE(x.run()) << c.what;
    EXPECT_EQ(meaning(x.error),
              meaning(Message(msg::kZipBadPath).arg("entry", utf8ToWide(c.refused))))
        << c.what;
    EXPECT_FALSE(test::exists(x.target)) << c.what;
  }
}

TEST(ZipExtract, SymbolicLinkEntriesBecomePlainFiles) {
  // A link pointing outside the target must not be created: its text becomes
  // an ordinary file, so a later entry cannot write through it.
  Extraction x({{"link", "../../outside", false, false, 0120777}, {"after.txt", "a"}});
  ASSERT_TRUE(x.run()) << wideToUtf8(x.error.text());
  EXPECT_FALSE(fs::is_symlink(fs::symlink_status(x.path("link"))));
  EXPECT_EQ(readBytes(x.path("link")), "../../outside");
}

// A stored-only zip64 archive written by hand: libzip's writer formats a
// local time per entry, which takes minutes for 70,000 entries under Wine.
uint32_t crc32Of(const std::string& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char c : data) {
    crc ^= c;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string buildZip64(const std::vector<Entry>& entries) {
  std::string out, central;
  auto put = [](std::string& s, uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>(v >> (8 * i));
  };
  for (const Entry& e : entries) {
    const uint64_t offset = out.size();
    const uint32_t crc = crc32Of(e.data);
    for (std::string* s : {&out, &central}) {
      const bool local = s == &out;
      put(*s, local ? 0x04034b50 : 0x02014b50, 4);
      if (!local) put(*s, 45, 2);  // made by
      put(*s, 45, 2);              // needed: zip64
      put(*s, 0, 2);               // flags
      put(*s, 0, 2);               // stored
      put(*s, 0, 2);               // time
      put(*s, 0x21, 2);            // date: 1980-01-01
      put(*s, crc, 4);
      put(*s, e.data.size(), 4);
      put(*s, e.data.size(), 4);
      put(*s, e.name.size(), 2);
      put(*s, 0, 2);  // extra
      if (!local) {
        put(*s, 0, 2);  // comment
        put(*s, 0, 2);  // disk
        put(*s, 0, 2);  // internal attributes
        put(*s, e.name.back() == '/' ? 0x10 : 0, 4);
        put(*s, offset, 4);
      }
      *s += e.name;
    }
    out += e.data;
  }
  const uint64_t cdOffset = out.size(), count = entries.size();
  out += central;
  const uint64_t eocd64 = out.size();
  put(out, 0x06064b50, 4);
  put(out, 44, 8);
  put(out, 45, 2);
  put(out, 45, 2);
  put(out, 0, 4);
  put(out, 0, 4);
  put(out, count, 8);
  put(out, count, 8);
  put(out, central.size(), 8);
  put(out, cdOffset, 8);
  put(out, 0x07064b50, 4);  // locator
  put(out, 0, 4);
  put(out, eocd64, 8);
  put(out, 1, 4);
  put(out, 0x06054b50, 4);  // classic end record, saturated
  put(out, 0, 4);
  put(out, 0xFFFF, 2);
  put(out, 0xFFFF, 2);
  put(out, 0xFFFFFFFF, 4);
  put(out, 0xFFFFFFFF, 4);
  put(out, 0, 2);
  return out;
}

TEST(ZipExtract, MoreThan65535EntriesThroughZip64) {
  // Mostly directory entries, so the test writes three files, not 70,000.
  constexpr uint32_t kCount = 70000;
  std::vector<Entry> entries;
  entries.reserve(kCount);
  entries.push_back({"first.txt", "f"});
  for (uint32_t i = 1; i < kCount - 1; ++i) {
    if (i == 65536)
      entries.push_back({"mid.txt", "m"});
    else
      entries.push_back({std::string("d").append(std::to_string(i)).append("/"), ""});
  }
  entries.push_back({"last.txt", "l"});
  Extraction x(std::vector<Entry>{});
  writeBytes(x.zip, buildZip64(entries));
  ZipReader reader;
  Failure error;
  ASSERT_TRUE(reader.open(x.zip, &error)) << wideToUtf8(error.text());
  EXPECT_EQ(reader.entryCount(), kCount);
  EXPECT_EQ(reader.entryName(kCount - 1), L"last.txt");
  reader.close();
  ASSERT_TRUE(x.run()) << wideToUtf8(x.error.text());
  EXPECT_EQ(x.reports, (std::vector<Report>{{L"first.txt", 0, kCount},
                                            {L"mid.txt", 65536, kCount},
                                            {L"last.txt", kCount - 1, kCount}}));
  EXPECT_EQ(readBytes(x.path("mid.txt")), "m");
  EXPECT_EQ(readBytes(x.path("last.txt")), "l");
}

// Files are created, written, closed and moved on writer threads; whatever
// their number and whatever order the closes end in, the run returns only
// once every file is closed and in place, byte for byte, with progress in
// entry order and a later entry of the same name winning.
TEST(ZipExtractWriters, EveryFileLandsWhateverTheThreadCount) {
  std::vector<Entry> entries;
  std::map<std::string, std::string> expected;
  const size_t sizes[] = {0, 1, 100, 4096, 65536, 1000, 30000};
  for (int i = 0; i < 300; ++i) {
    const std::string name = "d" + std::to_string(i % 17) + "/f" + std::to_string(i) + ".bin";
    std::string data = test::noiseBytes(sizes[i % 7], static_cast<uint32_t>(i + 1));
    if (i % 3 == 0) data = std::string(sizes[i % 7], static_cast<char>('a' + i % 26));
    entries.push_back({name, data, i % 5 == 0});
    expected[name] = data;
  }
  std::string compressible;
  while (compressible.size() < (5u << 20))
    compressible += "bloco " + std::to_string(compressible.size()) + "\n";
  // Around the size up to which a file is handed over whole.
  const std::vector<Entry> edges = {{"edge/exact.bin", test::noiseBytes(1u << 20, 7)},
                                    {"edge/over.bin", test::noiseBytes((1u << 20) + 1, 8)},
                                    {"edge/stored.bin", test::noiseBytes(2u << 20, 9), true},
                                    {"big/stream.bin", compressible},
                                    {"dup.txt", "first"},
                                    {"dup.txu", "second"},  // renamed dup.txt below
                                    {"last.bin", "the last file, closed slowly"}};
  for (const Entry& e : edges) {
    entries.push_back(e);
    expected[e.name == "dup.txu" ? "dup.txt" : e.name] = e.data;
  }
  std::vector<uint32_t> fileIndexes;
  for (size_t i = 0; i < entries.size(); ++i) fileIndexes.push_back(static_cast<uint32_t>(i));

  // Two entries of one name (libzip's writer refuses to make them).
  std::string archive = buildZip(entries);
  for (size_t at = archive.find("dup.txu"); at != std::string::npos; at = archive.find("dup.txu"))
    archive[at + 6] = 't';

  for (const unsigned threads : {1u, 2u, 4u}) {
    Extraction x({});
    writeBytes(x.zip, archive);
    std::atomic<int> closes{0};
    ExtractOptions options;
    options.workers = threads;
    // Closes end out of order; the last file's ends long after the others.
    options.beforeClose = [&](const std::wstring& dest) {
      ++closes;
      const size_t h = std::hash<std::wstring>{}(dest);
      if (dest == x.dest(L"last.bin"))
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      else if (h % 8 == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return true;
    };
    const int openBefore = File::openCount();
    std::vector<uint32_t> indexes;
    const bool ok = extractZipToFolder(
        x.zip, x.target, [&](const std::wstring&, uint32_t i, uint32_t) { indexes.push_back(i); },
        &x.error, availableBytesOnVolume, options);
    ASSERT_TRUE(ok) << threads << " threads: " << wideToUtf8(x.error.text());
    EXPECT_EQ(File::openCount(), openBefore) << threads << " threads";
    EXPECT_EQ(closes.load(), static_cast<int>(entries.size())) << threads << " threads";
    EXPECT_EQ(indexes, fileIndexes) << threads << " threads";
    std::set<std::string> names;
    for (const auto& [name, data] : expected) names.insert(name);
    EXPECT_EQ(filesOf(fsPath(x.target)), names) << threads << " threads";
    for (const auto& [name, data] : expected)
      EXPECT_TRUE(readBytes(x.path(name)) == data) << threads << " threads: " << name;
  }
}

// What the workers hold in memory, inflated and not yet written, stays under
// the cap: entries that fit are inflated whole (several would not fit
// together), one larger than the cap streams, and a big entry amid many
// small ones lands byte for byte with them.
TEST(ZipExtractWriters, HeldBytesStayUnderTheCapWithABigEntryAmongSmallOnes) {
  const auto text = [](size_t size, int seed) {
    std::string s;
    while (s.size() < size) s += "linha " + std::to_string(seed) + " " + std::to_string(s.size()) + "\n";
    s.resize(size);
    return s;
  };
  constexpr uint64_t kCap = 3u << 20;
  std::vector<Entry> entries;
  for (int i = 0; i < 120; ++i)
    entries.push_back({"small/" + std::to_string(i) + ".txt", text(100 + 97 * i, i)});
  for (int i = 0; i < 4; ++i)  // 2 MiB each, inflated whole: one at a time under the cap
    entries.push_back({"whole/" + std::to_string(i) + ".bin", text(2u << 20, 100 + i)});
  entries.push_back({"over/cap.bin", text((7u << 19), 7)});  // 3.5 MiB: streams
  entries.push_back({"big/game.pak", test::noiseBytes(9u << 20, 5)});
  for (int i = 0; i < 120; ++i)
    entries.push_back({"tail/" + std::to_string(i) + ".txt", text(50 + i, 1000 + i)});
  const std::string archive = buildZip(entries);
  for (const unsigned workers : {1u, 2u, 4u}) {
    const std::string label = std::to_string(workers) + " workers";
    Extraction x({});
    writeBytes(x.zip, archive);
    std::atomic<uint64_t> largest{0};
    ExtractOptions options;
    options.workers = workers;
    options.inFlightBytes = kCap;
    options.onHeld = [&](uint64_t held) {
      uint64_t seen = largest.load();
      while (held > seen && !largest.compare_exchange_weak(seen, held)) {
      }
    };
    ASSERT_TRUE(extractZipToFolder(x.zip, x.target, {}, &x.error, availableBytesOnVolume, options))
        << label << ": " << wideToUtf8(x.error.text());
    EXPECT_LE(largest.load(), kCap) << label;
    EXPECT_GE(largest.load(), uint64_t{2} << 20) << label;
    for (const Entry& e : entries) EXPECT_TRUE(readBytes(x.path(e.name)) == e.data) << label << ": " << e.name;
  }
}

// Two entries of one file inside a folder the run makes, the later winning
// whatever the writers' timing: a repeated name, and names that differ only
// in case, which are one file where names ignore case (Windows, and the
// Windows build under Wine). The earlier one's close is slow, so the later
// one is written while the earlier is still open.
TEST(ZipExtractWriters, TheLaterOfTwoEntriesOfOneFileWinsInANewFolder) {
  std::string archive = buildZip({{"Data/A.txt", "first"},
                                  {"new/dup.txt", "first"},
                                  {"Data/b.txt", "b"},
                                  {"data/a.txt", "second"},
                                  {"new/dup.txu", "second"}});
  for (size_t at = archive.find("dup.txu"); at != std::string::npos; at = archive.find("dup.txu"))
    archive[at + 6] = 't';
  const bool namesIgnoreCase = kPathSeparator == L'\\';
  for (const unsigned threads : {1u, 2u, 4u}) {
    for (int round = 0; round < 10; ++round) {
      const std::string label = std::to_string(threads) + " threads, round " + std::to_string(round);
      Extraction x({});
      writeBytes(x.zip, archive);
      ExtractOptions options;
      options.workers = threads;
      options.beforeClose = [&](const std::wstring& dest) {
        if (dest == x.dest(L"Data/A.txt") || dest == x.dest(L"new/dup.txt"))
          std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return true;
      };
      ASSERT_TRUE(
          extractZipToFolder(x.zip, x.target, {}, &x.error, availableBytesOnVolume, options))
          << label << ": " << wideToUtf8(x.error.text());
      EXPECT_EQ(readBytes(x.path("new/dup.txt")), "second") << label;
      EXPECT_EQ(readBytes(x.path("data/a.txt")), "second") << label;
      if (namesIgnoreCase) {
        std::set<std::string> files;
        for (std::string f : filesOf(fsPath(x.target))) {
          for (char& ch : f) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
          files.insert(f);
        }
        EXPECT_EQ(files, (std::set<std::string>{"data/a.txt", "data/b.txt", "new/dup.txt"})) << label;
      } else {
        EXPECT_EQ(readBytes(x.path("Data/A.txt")), "first") << label;
        EXPECT_EQ(filesOf(fsPath(x.target)),
                  (std::set<std::string>{"Data/A.txt", "Data/b.txt", "data/a.txt", "new/dup.txt"}))
            << label;
      }
    }
  }
}

// A file that fails (its close, its write, its creation, its data) stops the
// run with that file's text and leaves what one thread would have left: the
// files before it, none after it (though the writers were ahead), the old
// file it was replacing untouched, no partial file, no handle open.
struct FailedFile {
  const char* what;
  size_t badSize;
  bool damage = false;         // a data byte changed: the entry's check fails
  bool closeFails = false;
  uint64_t diskLimit = 0;  // writes past this many bytes fail
  bool newFolder = false;  // its folder is made by the run: written under its own name
  // A later entry fails too, sooner: its close fails at once, or its data
  // is found damaged. The earlier file's text is the one reported.
  enum class Later { Fine, CloseFails, Damaged } later = Later::Fine;
};

void expectLeftAsOneThreadWould(const FailedFile& c, unsigned threads) {
  const std::string label = std::string(c.what) + ", " + std::to_string(threads) + " threads";
  std::vector<Entry> entries;
  std::set<std::string> files;
  for (int i = 0; i < 60; ++i) {
    entries.push_back({"a/before" + std::to_string(i) + ".txt", "antes " + std::to_string(i)});
    files.insert("a/before" + std::to_string(i) + ".txt");
  }
  const std::string bad = test::noiseBytes(c.badSize, 3);
  entries.push_back({"a/bad.bin", bad, true});
  const std::string worse = test::noiseBytes(300, 11);
  if (c.later != FailedFile::Later::Fine) entries.push_back({"b/worse.bin", worse, true});
  for (int i = 0; i < 200; ++i)
    entries.push_back({"b/after" + std::to_string(i) + ".txt", "depois"});
  Extraction x(entries);
  std::string bytes = readBytes(x.zip);
  if (c.damage) bytes[bytes.find(bad) + 10] ^= 1;
  if (c.later == FailedFile::Later::Damaged) bytes[bytes.find(worse) + 10] ^= 1;
  writeBytes(x.zip, bytes);
  if (!c.newFolder) fs::create_directories(x.path("a"));
  if (!c.newFolder) {
    writeBytes(x.path("a/bad.bin"), "the installed file");
    files.insert("a/bad.bin");
  }
  ExtractOptions options;
  options.workers = threads;
  const std::wstring badDest = x.dest(L"a/bad.bin");
  options.beforeClose = [&](const std::wstring& dest) {
    if (dest == x.dest(L"b/worse.bin")) return c.later != FailedFile::Later::CloseFails;
    if (dest != badDest || !c.closeFails) return true;
    // Long enough for the writers to get well ahead.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The system's reason, met on whichever thread closes the file.
    noteFailureCause({FailureKind::DiskFull, "test", 112});
    return false;
  };
  test::FileSizeLimit limit(c.diskLimit ? c.diskLimit : ~uint64_t{0} >> 1);
  const int openBefore = File::openCount();
  EXPECT_FALSE(extractZipToFolder(x.zip, x.target, {}, &x.error, availableBytesOnVolume, options))
      << label;
  // The failure's cause comes back with it, to the calling thread.
  if (c.closeFails) {
    EXPECT_EQ(x.error.cause.kind, FailureKind::DiskFull) << label;
    EXPECT_EQ(x.error.cause.code, 112) << label;
  }
  // A full disk says so in the message, not only through its cause.
  EXPECT_EQ(
      meaning(x.error),
      meaning(
          Message(c.closeFails ? msg::kZipDiskFull : msg::kZipExtractEntry).arg("path", badDest)))
      << label;
  EXPECT_EQ(File::openCount(), openBefore) << label;
  // (The folder of a later file may have been made, and stays empty.)
  EXPECT_EQ(filesOf(fsPath(x.target)), files) << label;
  if (!c.newFolder) {
    EXPECT_EQ(readBytes(x.path("a/bad.bin")), "the installed file") << label;
  }
  EXPECT_EQ(readBytes(x.path("a/before59.txt")), "antes 59") << label;
}

TEST(ZipExtractWriters, AFailedFileLeavesWhatOneThreadWouldHaveLeft) {
  const FailedFile cases[] = {
      {"small file, its close fails", 100, false, true},
      {"large file, its close fails", (1u << 20) + 10, false, true},
      {"small file, damaged data", 5000, true},
      {.what = "small file in a new folder, its close fails",
       .badSize = 100,
       .closeFails = true,
       .newFolder = true},
      {.what = "large file in a new folder, its close fails",
       .badSize = (1u << 20) + 10,
       .closeFails = true,
       .newFolder = true},
      {.what = "a slow failing close, then a later file's fast one",
       .badSize = 100,
       .closeFails = true,
       .later = FailedFile::Later::CloseFails},
      {.what = "a slow failing close, then a later entry's damaged data",
       .badSize = 100,
       .closeFails = true,
       .later = FailedFile::Later::Damaged},
  };
  for (const FailedFile& c : cases)
    for (const unsigned threads : {1u, 2u, 4u}) expectLeftAsOneThreadWould(c, threads);
}

TEST(ZipExtractWriters, AFullDiskLeavesWhatOneThreadWouldHaveLeft) {
  if (!test::FileSizeLimit(1).active()) GTEST_SKIP() << "no file size limit here";
  const FailedFile cases[] = {
      {"small file, the disk fills", 300000, false, false, 200000},
      {"large file, the disk fills", 3u << 20, false, false, 2u << 20},
  };
  for (const FailedFile& c : cases)
    for (const unsigned threads : {1u, 2u, 4u}) expectLeftAsOneThreadWould(c, threads);
}

// A repair on a nearly full volume fits, since each file only replaces its
// own size, however many workers write files beside the ones they replace
// (the first file's slow close lets them get ahead); a volume that fills
// after all says so in the text.
TEST(ZipExtractWriters, ARepairFitsANearlyFullVolumeWhateverTheWorkers) {
  TempDir root;
  const std::wstring volume = root.file("volume");
  fs::create_directories(fsPath(volume));
  test::SmallVolume small(volume, 8);
  if (!small.active()) GTEST_SKIP() << "no small volume can be mounted here";
  std::vector<Entry> entries;
  for (int i = 0; i < 6; ++i)
    entries.push_back(
        {"data/f0" + std::to_string(i) + ".bin", test::noiseBytes(1u << 20, i + 1), true});
  writeBytes(root.file("game.zip"), buildZip(entries));
  const std::wstring target = volume + kPathSeparator + L"Korvan";
  for (const unsigned workers : {1u, 4u}) {
    for (const char* run : {"install", "repair", "second repair"}) {
      const std::string label = std::string(run) + ", " + std::to_string(workers) + " workers";
      ExtractOptions options;
      options.workers = workers;
      options.beforeClose = [](const std::wstring& dest) {
        if (dest.size() >= 7 && dest.compare(dest.size() - 7, 7, L"f00.bin") == 0)
          std::this_thread::sleep_for(std::chrono::milliseconds(200));
        return true;
      };
      Failure error;
      EXPECT_TRUE(extractZipToFolder(root.file("game.zip"), target, {}, &error,
                                     availableBytesOnVolume, options))
          << label << ": " << wideToUtf8(error.text());
      for (const Entry& e : entries)
        EXPECT_TRUE(readBytes(fsPath(target) / e.name) == e.data) << label << ": " << e.name;
    }
    fs::remove_all(fsPath(target));
  }

  // The volume answers for more room than it has.
  std::vector<Entry> more;
  for (int i = 0; i < 10; ++i)
    more.push_back(
        {"data/g" + std::to_string(i) + ".bin", test::noiseBytes(1u << 20, i + 20), true});
  writeBytes(root.file("more.zip"), buildZip(more));
  const VolumeQuery plenty = [](const std::wstring&, uint64_t* bytes) {
    *bytes = uint64_t{1} << 40;
    return true;
  };
  for (const unsigned workers : {1u, 4u}) {
    ExtractOptions options;
    options.workers = workers;
    Failure error;
    EXPECT_FALSE(extractZipToFolder(root.file("more.zip"), target, {}, &error, plenty, options));
    const std::wstring lead =
        L"disco cheio ao gravar " + target + kPathSeparator + L"data" + kPathSeparator;
    EXPECT_EQ(error.text().rfind(lead, 0), 0u) << wideToUtf8(error.text());
    EXPECT_EQ(error.cause.kind, FailureKind::DiskFull) << workers << " workers";
    fs::remove_all(fsPath(target));
  }
}

#ifndef _WIN32
// A process pinned to one core (taskset, a job's limit) extracts on the
// calling thread: workers would only take turns on that core.
TEST(ZipExtractWriters, WorkersFollowTheProcessorsThisProcessMayUse) {
  cpu_set_t before;
  ASSERT_EQ(sched_getaffinity(0, sizeof before, &before), 0);
  cpu_set_t one;
  CPU_ZERO(&one);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &before)) {
      CPU_SET(cpu, &one);
      break;
    }
  ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
  const unsigned pinned = ExtractOptions::defaultWorkers();
  ASSERT_EQ(sched_setaffinity(0, sizeof before, &before), 0);
  EXPECT_EQ(pinned, 1u);
  const unsigned cores = static_cast<unsigned>(CPU_COUNT(&before));
  EXPECT_EQ(ExtractOptions::defaultWorkers(),
            cores == 1 ? 1u : std::min(cores + 1, ExtractOptions::kMaxWorkers));
}
#endif

TEST(ZipReaderTest, EntriesByIndexAndNameAndTheClosedState) {
  TempDir dir;
  writeBytes(dir.file("a.zip"), buildZip({{"sub/", ""}, {"sub/f.txt", "eff"}}));
  ZipReader reader;
  Failure error;
  // Closed: nothing to read, and the texts say so.
  EXPECT_EQ(reader.entryCount(), 0u);
  EXPECT_EQ(reader.entryName(0), L"");
  EXPECT_FALSE(reader.extractEntryToFile(0, dir.file("x"), &error));
  EXPECT_EQ(error.text(), L"zip não está aberto");
  error = {};
  EXPECT_FALSE(reader.extractEntryByName(L"sub/f.txt", dir.file("x"), &error));
  EXPECT_EQ(error.text(), L"zip não está aberto");
  reader.close();  // closing a closed reader is harmless

  ASSERT_TRUE(reader.open(dir.file("a.zip"), &error));
  ASSERT_TRUE(reader.open(dir.file("a.zip"), &error));  // reopening
  EXPECT_EQ(reader.entryCount(), 2u);
  EXPECT_EQ(reader.entryName(0), L"sub/");
  EXPECT_EQ(reader.entryName(1), L"sub/f.txt");
  EXPECT_EQ(reader.entryName(2), L"");
  // A destination whose folders do not exist yet.
  const std::wstring dest = dir.file("made") + kPathSeparator + L"here" + kPathSeparator + L"f.txt";
  ASSERT_TRUE(reader.extractEntryByName(L"sub/f.txt", dest, &error)) << wideToUtf8(error.text());
  EXPECT_EQ(readBytes(dest), "eff");
  EXPECT_FALSE(reader.extractEntryByName(L"sub/missing.txt", dest, &error));
  EXPECT_EQ(error.text(), L"arquivo não encontrado dentro do zip: sub/missing.txt");
  EXPECT_FALSE(reader.extractEntryToFile(7, dir.file("idx7"), &error));
  EXPECT_EQ(error.text(), L"falha ao extrair " + dir.file("idx7") + L" do zip");
  EXPECT_FALSE(test::exists(dir.file("idx7")));
  reader.close();
  reader.close();
  EXPECT_EQ(reader.entryCount(), 0u);
}

// The writers, read back through the reader.
TEST(ZipCreate, FilesAndMemoryRoundTrip) {
  TempDir dir;
  writeBytes(dir.file("one.txt"), "first file");
  writeBytes(dir.file("empty"), "");
  writeBytes(dir.file("noise"), test::noiseBytes(300000));
  const std::wstring utf8Name = std::wstring(L"pasta/a") + wchar_t(0xE7) + L".txt";
  const std::vector<ZipSourceEntry> entries = {{L"one.txt", dir.file("one.txt")},
                                               {utf8Name, dir.file("empty")},
                                               {L"n/noise.bin", dir.file("noise")}};

  std::vector<Report> reports;
  Failure error;
  ASSERT_TRUE(createZipFile(
      dir.file("made.zip"), entries,
      [&](const std::wstring& n, uint32_t i, uint32_t c) { reports.emplace_back(n, i, c); },
      &error))
      << wideToUtf8(error.text());
  EXPECT_EQ(reports,
            (std::vector<Report>{{L"one.txt", 0, 3}, {utf8Name, 1, 3}, {L"n/noise.bin", 2, 3}}));

  std::vector<uint8_t> memory;
  ASSERT_TRUE(createZipInMemory(entries, &memory, &error)) << wideToUtf8(error.text());
  writeBytes(dir.file("memory.zip"), std::string(memory.begin(), memory.end()));

  for (const char* zip : {"made.zip", "memory.zip"}) {
    const std::wstring out = dir.file(std::string("out-") + zip);
    ASSERT_TRUE(extractZipToFolder(dir.file(zip), out, {}, &error))
        << zip << ": " << wideToUtf8(error.text());
    EXPECT_EQ(readBytes(fsPath(out) / "one.txt"), "first file");
    EXPECT_EQ(
        readBytes(fsPath(out + kPathSeparator + L"pasta" + kPathSeparator + utf8Name.substr(6))),
        "");
    EXPECT_TRUE(readBytes(fsPath(out) / "n" / "noise.bin") == test::noiseBytes(300000));
  }
}

TEST(ZipCreate, FailuresLeaveNoArchive) {
  TempDir dir;
  writeBytes(dir.file("a.txt"), "a");
  const std::wstring missing = dir.file("missing.txt");
  const std::wstring zip = dir.file("out.zip");
  Failure error;

  EXPECT_FALSE(createZipFile(zip, {}, {}, &error));
  EXPECT_EQ(error.text(), L"nenhum arquivo pra compactar");
  std::vector<uint8_t> memory;
  EXPECT_FALSE(createZipInMemory({}, &memory, &error));
  EXPECT_EQ(error.text(), L"nenhum arquivo pra zipar");

  const std::vector<ZipSourceEntry> withMissing = {{L"a.txt", dir.file("a.txt")},
                                                   {L"m.txt", missing}};
  EXPECT_FALSE(createZipFile(zip, withMissing, {}, &error));
  EXPECT_EQ(error.text(), L"não foi possível abrir " + missing);
  EXPECT_FALSE(test::exists(zip));
  EXPECT_FALSE(createZipInMemory(withMissing, &memory, &error));
  EXPECT_EQ(error.text(), L"não foi possível abrir " + missing);

  const std::vector<ZipSourceEntry> twice = {{L"a.txt", dir.file("a.txt")},
                                             {L"a.txt", dir.file("a.txt")}};
  EXPECT_FALSE(createZipFile(zip, twice, {}, &error));
  EXPECT_EQ(error.text(), L"falha ao adicionar a.txt ao zip");
  EXPECT_FALSE(test::exists(zip));
  EXPECT_FALSE(createZipInMemory(twice, &memory, &error));
  EXPECT_EQ(error.text(), L"falha ao adicionar a.txt ao zip");

  const std::wstring nowhere = dir.file("no") + kPathSeparator + L"such.zip";
  EXPECT_FALSE(createZipFile(nowhere, {{L"a.txt", dir.file("a.txt")}}, {}, &error));
  EXPECT_EQ(error.text(), L"não foi possível criar " + nowhere);
  EXPECT_EQ(treeOf(dir.path()), std::set<std::string>{"a.txt"});
}

TEST(ZipCreate, ReadWholeFile) {
  TempDir dir;
  // Larger than one read piece (16 MiB), so the second piece lands right.
  const std::string big = test::noiseBytes(16 * 1024 * 1024 + 4097, 3);
  writeBytes(dir.file("big"), big);
  writeBytes(dir.file("empty"), "");
  std::vector<uint8_t> out = {1, 2, 3};
  Failure error;
  ASSERT_TRUE(readWholeFile(dir.file("big"), &out, &error)) << wideToUtf8(error.text());
  EXPECT_TRUE(std::string(out.begin(), out.end()) == big);
  ASSERT_TRUE(readWholeFile(dir.file("empty"), &out, &error));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(readWholeFile(dir.file("missing"), &out, &error));
  EXPECT_EQ(error.text(), L"não foi possível abrir " + dir.file("missing"));
}

}  // namespace
}  // namespace korvan
