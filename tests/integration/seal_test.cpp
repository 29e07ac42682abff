// The seal: SHA-256 itself, the field in the central directory, the digest
// in the URL, `korvan-pack seal` and `online` with sealed archives, the
// fragment never sent by either HTTP backend, and packages that come out
// the same byte for byte.
#include "core/zip/seal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/http/http_client.h"
#include "core/http/http_common.h"
#include "core/os/sha256.h"
#include "core/package/installer_footer.h"
#include "core/zip/zip_directory.h"
#include "tests/support/pack_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/zip_fixture.h"
#include "tests/support/zip_writer.h"

namespace korvan {
namespace {

using test::pack;
using test::PackRun;

// Hashes the whole string in one call; a failed hash is recorded as a test failure through
// EXPECT_TRUE, but the hex of whatever the digest holds is still returned.
std::string hexOf(const std::string &bytes) {
  Sha256Digest d;
  EXPECT_TRUE(sha256Of(bytes.data(), bytes.size(), &d));
  return sha256Hex(d);
}

// Assembles four bytes little-endian by reading from the highest byte down, so bytes 01 02 03 04
// at `at` give 0x04030201; the caller must ensure at+4 is within the string.
uint32_t le32(const std::string &s, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<unsigned char>(s[at + i]);
  return v;
}

// The directory's offset as a plain end record (no comment) says.
uint64_t directoryOffset(const std::string &zip) { return le32(zip, zip.size() - 22 + 16); }

// Serves an in-memory archive through the ArchiveBytes interface, so readDirectory and
// directorySeal can run on bytes the test holds rather than on a file.
class StringBytes final : public ArchiveBytes {
 public:
  explicit StringBytes(std::string s) : s_(std::move(s)) {}
  uint64_t size() const override { return s_.size(); }
  bool readExact(uint64_t at, unsigned char *buffer, uint32_t count) override {
    // Checks count against size minus at, not at+count against size, so a huge count cannot wrap
    // the sum; a read that reaches exactly the end is allowed.
    if (at > s_.size() || count > s_.size() - at) return false;
    std::memcpy(buffer, s_.data() + at, count);
    return true;
  }

 private:
  std::string s_;
};

// Each file entry's seal as the directory carries it, by name.
std::map<std::string, std::string> sealsOf(const std::string &zip) {
  // readDirectory parses the central directory of the whole string, and each entry's extra field
  // is then checked for a seal.
  StringBytes bytes(zip);
  ZipDirectory dir;
  EXPECT_TRUE(readDirectory(bytes, &dir));
  std::map<std::string, std::string> seals;
  for (const DirectoryEntry &e : dir.entries) {
    Sha256Digest d;
    const EntrySeal seal = readEntrySeal(dir, e, &d);
    // Keyed by raw entry name, so each folder entry shows up too, normally as "missing", which is
    // what expectedSeals predicts.
    seals[std::string(dir.rawName(e))] = seal == EntrySeal::Present   ? sha256Hex(d)
                                         : seal == EntrySeal::Missing ? "missing"
                                                                      : "malformed";
  }
  return seals;
}

// The rows cover the empty input, a short input, a two-block input and a million bytes, so padding
// and several block counts are exercised.
TEST(Sha256, KnownDigestsWholeAndInPieces) {
  struct Row {
    std::string input, hex;
  } rows[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Row &r : rows) {
    EXPECT_EQ(hexOf(r.input), r.hex) << r.input.size();
    // Pieces of odd sizes across block edges, and the hash starting over
    // after each finish.
    Sha256 hash;
    // The same Sha256 object is fed twice; the second round passes only if finish leaves the
    // hasher ready for a fresh message.
    for (int round = 0; round < 2; ++round) {
      for (size_t at = 0; at < r.input.size();) {
        // Piece sizes run 1 + at % 97, so they vary between 1 and 97 bytes and keep landing on and
        // across 64-byte block edges: at 0 the piece is 1 byte, at 1 it is 2, at 3 it is 4.
        const size_t n = std::min<size_t>(r.input.size() - at, 1 + at % 97);
        hash.update(r.input.data() + at, n);
        at += n;
      }
      Sha256Digest d;
      ASSERT_TRUE(hash.finish(&d));
      EXPECT_EQ(sha256Hex(d), r.hex) << r.input.size() << " round " << round;
    }
  }
}

TEST(Seal, DigestsInUrlsAndExtraFields) {
  // 64 lowercase hex digits, the only form a URL seal accepts; the rows below vary length, case
  // and characters around it.
  const std::string hex(64, 'a');
  const std::wstring whex(64, L'a');
  struct UrlRow {
    std::wstring url;
    UrlSeal seal;
  } urls[] = {
      {L"https://cdn/Korvan.zip", UrlSeal::None},
      {L"https://cdn/Korvan.zip#part2", UrlSeal::None},
      {L"https://cdn/Korvan.zip?v=2#sha256=" + whex, UrlSeal::Sealed},
      {L"https://cdn/Korvan.zip#sha256=", UrlSeal::Malformed},
      {L"https://cdn/Korvan.zip#sha256=" + whex.substr(1), UrlSeal::Malformed},
      {L"https://cdn/Korvan.zip#sha256=" + whex + L"0", UrlSeal::Malformed},
      {L"https://cdn/Korvan.zip#sha256=" + std::wstring(64, L'A'), UrlSeal::Malformed},
      {L"https://cdn/Korvan.zip#sha256=" + whex.substr(1) + L"g", UrlSeal::Malformed},
      {L"https://cdn/Korvan.zip#sha256=" + whex.substr(1) + L"\u0161", UrlSeal::Malformed},
      {L"https://cdn/Korvan.zip#x#sha256=" + whex, UrlSeal::None},
  };
  // Rows expect a seal only as the whole fragment: a fragment that is not #sha256= is None, a
  // #sha256= with 63, 65, uppercase, non-hex or non-ASCII digits is Malformed, and #x#sha256= is
  // None.
  for (const UrlRow &r : urls) {
    Sha256Digest d{};
    EXPECT_EQ(readUrlSeal(r.url, &d), r.seal) << wideToUtf8(r.url);
    if (r.seal == UrlSeal::Sealed) {
      EXPECT_EQ(sha256Hex(d), hex);
    }
  }
  Sha256Digest digest;
  ASSERT_TRUE(parseSha256Hex(hex, &digest));
  // sealedUrl appends #sha256= and the lowercase digest to the URL unchanged.
  EXPECT_EQ(sealedUrl(L"https://cdn/K.zip", digest), L"https://cdn/K.zip#sha256=" + whex);

  // Extra fields: our field among others; sizes and versions not ours.
  const std::string ours = std::string("\x4B\x56\x21\x00\x01", 5) + std::string(32, '\x11');
  // An unrelated field with a consistent size, placed before and after ours to show the scan walks
  // past other fields.
  const std::string other = std::string("\x55\x54\x05\x00\x01\x02\x03\x04\x05", 9);
  struct ExtraRow {
    const char *name;
    std::string extra;
    EntrySeal seal;
  } extras[] = {
      {"empty", "", EntrySeal::Missing},
      {"another field only", other, EntrySeal::Missing},
      {"ours after another", other + ours, EntrySeal::Present},
      {"ours first", ours + other, EntrySeal::Present},
      {"a digest of 31 bytes", std::string("\x4B\x56\x20\x00\x01", 5) + std::string(31, '\x11'),
       EntrySeal::Malformed},
      {"version 2", std::string("\x4B\x56\x21\x00\x02", 5) + std::string(32, '\x11'),
       EntrySeal::Malformed},
      {"cut short", ours.substr(0, 20), EntrySeal::Missing},
      {"one byte short", ours.substr(0, ours.size() - 1), EntrySeal::Missing},
      {"ours twice",
       ours + other + std::string("\x4B\x56\x21\x00\x01", 5) + std::string(32, '\x22'),
       EntrySeal::Malformed},
      {"behind a field that overruns", std::string("\x55\x54\xFF\x00", 4) + ours,
       EntrySeal::Missing},
  };
  // The rows expect truncated or overrunning data to read as Missing rather than Malformed, while
  // a wrong size, an unknown version or a second copy of our field is Malformed.
  for (const ExtraRow &r : extras) {
    Sha256Digest d{};
    EXPECT_EQ(
        readEntrySeal(reinterpret_cast<const unsigned char *>(r.extra.data()), r.extra.size(), &d),
        r.seal)
        << r.name;
    if (r.seal == EntrySeal::Present) {
      EXPECT_EQ(sha256Hex(d), std::string(64, '1')) << r.name;
    }
  }
}

// An archive made by libzip, its end turned into zip64 end records (a
// zip64 end record and its locator before an end record whose fields are
// all "see zip64"), with a comment: what large archives end with.
std::string asZip64(const std::string &zip) {
  // A plain end record without comment is the last 22 bytes; offset 8 holds the entry count, 12
  // the directory size and 16 its offset.
  const size_t end = zip.size() - 22;
  const std::string body = zip.substr(0, end);
  const uint64_t dirOffset = le32(zip, end + 16), dirSize = le32(zip, end + 12);
  const uint16_t count = static_cast<uint16_t>(le32(zip, end + 8) & 0xFFFF);
  // Writes the low n bytes of v little-endian.
  auto le = [](uint64_t v, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(v >> (8 * i)));
    return s;
  };
  std::string out = body;
  // The zip64 end record starts where the directory ends, and the locator that follows points back
  // to this offset.
  const uint64_t recordAt = out.size();
  out += le(0x06064b50, 4) + le(44, 8) + le(45, 2) + le(45, 2) + le(0, 4) + le(0, 4) +
         le(count, 8) + le(count, 8) + le(dirSize, 8) + le(dirOffset, 8);
  out += le(0x07064b50, 4) + le(0, 4) + le(recordAt, 8) + le(1, 4);
  const std::string comment = "Korvan 1.0";
  // Every count, size and offset field is saturated, so a reader must follow the locator to the
  // zip64 record; the trailing comment also means the last 22 bytes are no longer the end record.
  out += le(0x06054b50, 4) + le(0, 2) + le(0, 2) + le(0xFFFF, 2) + le(0xFFFF, 2) +
         le(0xFFFFFFFF, 4) + le(0xFFFFFFFF, 4) + le(comment.size(), 2) + comment;
  return out;
}

// Writes one small archive with a folder, an empty file and a large entry, plus a zip64-ended copy
// whose bytes before the end records are identical.
struct Archives {
  test::TempDir dir;
  std::vector<test::ZipEntry> entries{
      {"Launcher.exe", test::noiseBytes(70000, 3)},
      {"data/", ""},
      {"data/notes.txt", std::string(5000, 'k'), true},
      {"data/empty.bin", ""},
      {"data/level.pak", std::string(300000, 'x') + test::noiseBytes(9000)}};
  std::wstring plain = dir.file("game.zip");
  std::wstring zip64 = dir.file("game64.zip");
  Archives() {
    EXPECT_TRUE(test::writeZip(plain, entries));
    test::writeBytes(zip64, asZip64(test::readBytes(plain)));
  }
  std::map<std::string, std::string> expectedSeals() const {
    std::map<std::string, std::string> m;
    // A folder has no seal; every file, empty ones included, is expected to carry the SHA-256 of
    // its data.
    for (const auto &e : entries) m[e.name] = e.name.back() == '/' ? "missing" : hexOf(e.data);
    return m;
  }
};

TEST(Seal, SealsEveryFileAndKeepsEverythingBeforeTheDirectory) {
  Archives a;
  for (const std::wstring &in : {a.plain, a.zip64}) {
    SCOPED_TRACE(wideToUtf8(in));
    const std::string before = test::readBytes(in);
    const std::wstring out = in + L".sealed.zip";
    const PackRun r = pack({L"seal", in, L"-o", out});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string sealed = test::readBytes(out);
    StringBytes beforeBytes(before);
    Sha256Digest unused;
    // Confirms the unsealed input itself yields a directory digest; the value is not compared.
    ASSERT_TRUE(directorySeal(beforeBytes, &unused));
    // The zip64 copy keeps the plain archive's body, so its directory starts at the same offset;
    // directoryOffset cannot be read from the zip64 copy because its last 22 bytes are not an end
    // record.
    const uint64_t dirAt =
        in == a.plain ? directoryOffset(before) : directoryOffset(test::readBytes(a.plain));
    EXPECT_EQ(sealed.substr(0, dirAt), before.substr(0, dirAt))
        << "local headers and data unchanged";
    EXPECT_EQ(sealsOf(sealed), a.expectedSeals());
    // The directory digest covers everything from the directory start to the end of the file, end
    // records included, and seal prints it.
    const std::string dirHex = hexOf(sealed.substr(dirAt));
    EXPECT_NE(r.out.find("directory sha256 " + dirHex), std::string::npos) << r.out;

    // Sealed again, and the sealed copy sealed: the same bytes.
    const std::wstring again = in + L".again.zip", twice = in + L".twice.zip";
    // Sealing must be deterministic and idempotent: resealing the input, or sealing an already
    // sealed file, gives the same bytes.
    ASSERT_EQ(pack({L"seal", in, L"-o", again}).code, 0);
    ASSERT_EQ(pack({L"seal", out, L"-o", twice}).code, 0);
    EXPECT_EQ(test::readBytes(again), sealed);
    EXPECT_EQ(test::readBytes(twice), sealed);

    // A wrong digest in the directory is replaced by the right one.
    std::string forged = sealed;
    const size_t field = forged.find(std::string("\x4B\x56\x21\x00\x01", 5), dirAt);
    ASSERT_NE(field, std::string::npos);
    // field+5 is the first digest byte, so flipping its bits leaves the field well-formed but
    // wrong.
    forged[field + 5] ^= 0x5A;
    const std::wstring forgedPath = in + L".forged.zip", resealed = in + L".resealed.zip";
    test::writeBytes(forgedPath, forged);
    // Guards that the flip really changed a seal before checking that resealing restores the exact
    // sealed bytes.
    ASSERT_NE(sealsOf(forged), a.expectedSeals());
    ASSERT_EQ(pack({L"seal", forgedPath, L"-o", resealed}).code, 0);
    EXPECT_EQ(test::readBytes(resealed), sealed);
  }
}

// Every other zip reader reads a sealed archive as it read the original.
TEST(Seal, OtherZipReadersTestTheSealedArchive) {
#ifdef _WIN32
  // The external tools are only invoked through a POSIX shell.
  GTEST_SKIP() << "the Linux tools run natively";
#else
  Archives a;
  struct Tool {
    const char *name;
    std::string command;
  } tools[] = {
      {"unzip", "unzip -tq '%s'"},
      {"bsdtar", "bsdtar -tf '%s'"},
      {"7z", "7z t '%s'"},
      {"python3",
       "python3 -c 'import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
       "sys.exit(z.testzip() is not None)' '%s'"},
  };
  for (const std::wstring &in : {a.plain, a.zip64}) {
    const std::wstring out = in + L".sealed.zip";
    ASSERT_EQ(pack({L"seal", in, L"-o", out}).code, 0);
    for (const Tool &t : tools) {
      // A tool that is not on PATH is reported and skipped, so the test does not fail on machines
      // that lack it.
      if (std::system((std::string("command -v ") + t.name + " >/dev/null 2>&1").c_str()) != 0) {
        std::printf("[ skipped  ] %s is not installed\n", t.name);
        continue;
      }
      std::string command = t.command;
      command.replace(command.find("%s"), 2, wideToUtf8(out));
      // Each command exits 0 only if the tool reads the sealed archive and, where it checks data,
      // finds every CRC correct; Python's testzip returns None in that case.
      EXPECT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
    }
  }
#endif
}

TEST(Seal, RefusesWhatOfflineRefusesAndLeavesNothing) {
  test::TempDir dir;
  const std::wstring notZip = dir.file("not-a.zip");
  // Starts with the zip signature bytes but is otherwise noise, so it is rejected as a corrupt
  // archive rather than as an unknown file type.
  test::writeBytes(notZip, "PK" + test::noiseBytes(3000));
  const std::wstring folders = dir.file("folders.zip");
  ASSERT_TRUE(test::writeZip(folders, {{"Korvan/", ""}}));
  const std::wstring device = dir.file("device.zip");
  ASSERT_TRUE(test::writeZip(device, {{"Launcher.exe", "MZ"}, {"data/aux.txt", "x"}}));
  // A stored entry whose bytes no longer match its CRC-32.
  const std::wstring damaged = dir.file("damaged.zip");
  std::string bytes = zipOfBytes({{"Launcher.exe", "MZ" + std::string(100, 'q'), true}});
  // Changes a byte of the entry's data ten bytes after the first "MZ" while leaving the stored
  // CRC-32 as it was.
  bytes[bytes.find("MZ") + 10] = 'Q';
  test::writeBytes(damaged, bytes);
  const std::wstring out = dir.file("out.zip");
  struct Row {
    const char *name;
    std::vector<std::wstring> args;
    int code;
    const char *message;
  } rows[] = {
      {"no archive", {L"seal", L"-o", out}, 2, "seal takes IN.zip and -o OUT.zip"},
      {"no output", {L"seal", folders}, 2, "seal takes IN.zip and -o OUT.zip"},
      {"missing", {L"seal", dir.file("missing.zip"), L"-o", out}, 1, "cannot be installed"},
      {"not an archive",
       {L"seal", notZip, L"-o", out},
       1,
       "cannot be installed: invalid or corrupted zip"},
      {"folders only", {L"seal", folders, L"-o", out}, 1, "holds no file"},
      {"a device name",
       {L"seal", device, L"-o", out},
       1,
       "entry 'data/aux.txt' names a Windows device"},
      {"a damaged entry",
       {L"seal", damaged, L"-o", out},
       1,
       "cannot be sealed: entry 'Launcher.exe' does not decompress or fails "
       "its CRC check"},
  };
  // Each row checks both the exit code (2 for usage errors, 1 for a refused archive) and that
  // stderr names the reason.
  for (const Row &r : rows) {
    const PackRun run = pack(r.args);
    EXPECT_EQ(run.code, r.code) << r.name << "\n" << run.err;
    EXPECT_NE(run.err.find(r.message), std::string::npos) << r.name << "\n" << run.err;
  }
  // The directory should hold only the four inputs written above; any out.zip, finished or
  // partial, raises the count.
  size_t files = 0;
  for (const auto &e : std::filesystem::directory_iterator(dir.path())) {
    (void)e;
    ++files;
  }
  EXPECT_EQ(files, 4u) << "no output, no partial file";
}

TEST(Seal, OnlinePutsTheDirectoryDigestInTheUrl) {
  Archives a;
  const std::wstring stub = a.dir.file("KorvanSetup.exe"), out = a.dir.file("Setup.exe");
  test::writeBytes(stub, "MZ stub bytes");
  const std::wstring sealed = a.dir.file("sealed.zip"), part = a.dir.file("part.zip");
  ASSERT_EQ(pack({L"seal", a.plain, L"-o", sealed}).code, 0);
  const std::string sealedBytes = test::readBytes(sealed);
  const std::string dirHex = hexOf(sealedBytes.substr(directoryOffset(sealedBytes)));
  const std::wstring wdirHex(dirHex.begin(), dirHex.end());
  // One entry's field renamed: sealed in part.
  std::string partBytes = sealedBytes;
  // Overwrites the first byte of the first seal field's header id inside the directory, so that
  // entry no longer carries a recognizable seal while the others still do.
  partBytes[partBytes.find(std::string("\x4B\x56\x21\x00\x01", 5), directoryOffset(sealedBytes))] =
      'X';
  test::writeBytes(part, partBytes);

  const std::wstring url = L"https://cdn.example.com/Korvan.zip";
  const std::wstring given = url + L"#sha256=" + std::wstring(64, L'b');
  // 24 is the length of the prefix and 72 of "#sha256=" plus 64 digits, so the sealed URL comes to
  // exactly 511 units; one more character is refused.
  const std::wstring longUrl = L"https://cdn.example.com/" + std::wstring(511 - 24 - 72, L'a');
  auto online = [&](const std::wstring &mainUrl, const std::wstring &zip) {
    return pack({L"online", L"--stub", stub, L"--main-url", mainUrl, L"--main-zip", zip,
                 L"--sound-url", L"https://cdn.example.com/Sound.zip", L"--sound-zip", sealed,
                 L"-o", out});
  };
  struct Row {
    const char *name;
    std::wstring url, zip;
    int code;
    std::wstring footerUrl;
    const char *message;
  } rows[] = {
      {"sealed archive", url, sealed, 0, url + L"#sha256=" + wdirHex,
       "--main-url sealed: #sha256="},
      {"unsealed archive", url, a.plain, 0, url,
       "is not sealed: anyone who can change the files on the server"},
      {"digest given", given, sealed, 0, given, "is not that of"},
      {"digest given, unsealed archive", given, a.plain, 0, given, "is not sealed"},
      {"bad hex given", url + L"#sha256=" + std::wstring(64, L'B'), sealed, 1, L"",
       "carries #sha256= without 64 lowercase hexadecimal digits"},
      {"another fragment", url + L"#v2", sealed, 1, L"", "has a fragment already"},
      {"sealed in part", url, part, 1, L"", "is sealed only in part: entry '"},
      {"longest that fits", longUrl, sealed, 0, longUrl + L"#sha256=" + wdirHex, ""},
      {"one unit too long", longUrl + L"a", sealed, 1, L"", "with its seal (#sha256="},
  };
  for (const Row &r : rows) {
    // Removes the previous row's output so a failing row can be checked for leaving no file.
    std::filesystem::remove(test::fsPath(out));
    const PackRun run = online(r.url, r.zip);
    EXPECT_EQ(run.code, r.code) << r.name << "\n" << run.err;
    EXPECT_NE((run.out + run.err).find(r.message), std::string::npos) << r.name << "\n"
                                                                      << run.out << run.err;
    InstallerFooter footer;
    // A refused package must not leave an output file, and has no footer to read.
    if (r.code != 0) {
      EXPECT_FALSE(test::exists(out)) << r.name;
      continue;
    }
    ASSERT_TRUE(readFooter(out, &footer)) << r.name;
    EXPECT_EQ(footerText(footer.mainUrl), r.footerUrl) << r.name;
    // Every row passes the sealed archive as the sound zip, so the sound URL always gains that
    // archive's directory digest.
    EXPECT_EQ(footerText(footer.soundUrl), L"https://cdn.example.com/Sound.zip#sha256=" + wdirHex)
        << r.name;
  }
}

// Same inputs, same package, to the byte: a publisher can rebuild and compare.
TEST(Seal, PackagesAreReproducible) {
  Archives a;
  const std::wstring stub = a.dir.file("KorvanSetup.exe"), sealed = a.dir.file("sealed.zip");
  test::writeBytes(stub, "MZ" + test::noiseBytes(4000, 9));
  ASSERT_EQ(pack({L"seal", a.plain, L"-o", sealed}).code, 0);
  // Each command ends with -o; the output path is appended per run.
  const std::vector<std::vector<std::wstring>> commands = {
      {L"offline", L"--stub", stub, L"--zip", sealed, L"--exe-name", L"Launcher.exe", L"-o"},
      {L"online", L"--stub", stub, L"--main-url", L"https://cdn.example.com/K.zip", L"--main-zip",
       sealed, L"--default-dir", L"D:\\Jogos\\Korvan", L"-o"},
  };
  for (const auto &command : commands) {
    std::string first;
    for (const wchar_t *name : {L"one.exe", L"two.exe"}) {
      auto args = command;
      args.push_back(a.dir.file(wideToUtf8(name)));
      ASSERT_EQ(pack(args).code, 0);
      const std::string bytes = test::readBytes(args.back());
      // The first run's bytes become the reference, and the second run must match them exactly.
      if (first.empty())
        first = bytes;
      else
        EXPECT_EQ(bytes, first) << wideToUtf8(command[0]);
    }
  }
}

// The fragment stays with the client: every kind of request each backend
// makes (libcurl natively, WinHTTP under Wine) names the path alone.
TEST(Seal, TheFragmentIsNeverSent) {
  // Everything from '#' on is dropped, the query is kept, and a URL without a fragment is
  // unchanged.
  EXPECT_EQ(http::withoutFragment(L"https://h/a/K.zip?v=2#sha256=00"), L"https://h/a/K.zip?v=2");
  EXPECT_EQ(http::withoutFragment(L"https://h/K.zip"), L"https://h/K.zip");

  test::TestServer server;
  test::Route route;
  route.body = "archive bytes";
  route.headers.emplace_back("ETag", "\"v1\"");
  server.route("/Korvan.zip", route);
  const std::wstring fragment = L"#sha256=" + std::wstring(64, L'c');
  const std::wstring url = server.wideUrl("/Korvan.zip");
  // Both durations are short so a hung request fails the test instead of stalling it.
  HttpClient client({std::chrono::seconds(5), std::chrono::seconds(10)});
  test::TempDir dir;
  Failure error;
  std::string body;
  EXPECT_TRUE(client.getToString(url + fragment, body, &error)) << wideToUtf8(error.text());
  EXPECT_TRUE(client.getToString(url + L"?v=2" + fragment, body, &error)) << wideToUtf8(error.text());
  EXPECT_TRUE(client.downloadToFile(url + fragment, dir.file("k.zip"), {}, &error))
      << wideToUtf8(error.text());
  HttpProbeResult probe;
  EXPECT_TRUE(client.probe(url + fragment, &probe, &error)) << wideToUtf8(error.text());
  struct Receiver final : RangeReceiver {
    bool head(const HttpProbeResult &, Failure *) override { return true; }
    bool bytes(const unsigned char *, size_t, Failure *) override { return true; }
  } receiver;
  // Asks for bytes 0 to 3; the receiver accepts anything, so only the request line the server sees
  // matters.
  EXPECT_EQ(client.getRange(url + fragment, 0, 3, L"", receiver, &error), RangeEnd::Done)
      << wideToUtf8(error.text());
  const auto seen = server.seen();
  // Five requests were made above: two string gets, a download, a probe and a range get.
  ASSERT_EQ(seen.size(), 5u);
  for (const auto &request : seen) {
    // Neither raw nor escaped (%23), as WinHTTP under Wine would send it.
    EXPECT_EQ(request.target.find("sha256"), std::string::npos) << request.target;
    EXPECT_EQ(request.path, "/Korvan.zip");
  }
  // The second request carried a query, which must reach the server while the fragment does not.
  EXPECT_EQ(seen[1].target, "/Korvan.zip?v=2");
}

}  // namespace
}  // namespace korvan
