// The package footer: decoding, reading from files, where the embedded
// archive may lie, and composing packages, with every failure text and what
// is left on disk.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "core/package/installer_footer.h"
#include "core/package/package_facts.h"
#include "package_writer.h"
#include "tests/support/temp_dir.h"

namespace korvan {
namespace {

using test::exists;
using test::readBytes;
using test::TempDir;
using test::writeBytes;

// Copies the fixed-size encoded footer into a std::string so slices can be compared byte for byte.
std::string bytesOf(const InstallerFooter& f) {
  const FooterBytes b = encodeFooter(f);
  return std::string(reinterpret_cast<const char*>(b.data()), b.size());
}

// A kind-1 footer with every text field and both sizes set, used to check fields by offset and in
// round trips.
InstallerFooter sampleOnline() {
  InstallerFooter f;
  f.kind = 1;
  setFooterText(f.exeName, L"Korvan.exe");
  setFooterText(f.defaultDir, L"D:\\Jogos\\Korvan");
  setFooterText(f.mainUrl, L"https://cdn.example.com/main.zip");
  f.mainSizeBytes = 632291328;
  setFooterText(f.soundUrl, L"https://cdn.example.com/sound.zip");
  f.soundSizeBytes = 375390208;
  return f;
}

// Offsets follow the field widths. The magic, then the 4-byte kind at 4. Offset and size take 8
// bytes each at 8 and 16. exeName is 64 UTF-16 units at 24, ending at 152, and defaultDir is 260
// units ending at 672. mainUrl is 512 units ending at 1696, followed by its 8-byte size. soundUrl
// runs from 1704 to 2728, then its size, for 2736 bytes in all. 632291328 is 0x25B00000, so its
// little-endian bytes are 00 00 B0 25 00 00 00 00.
TEST(FooterLayout, FieldsAtTheirOffsetsLittleEndian) {
  InstallerFooter f = sampleOnline();
  f.zipOffset = 0x0102030405060708ull;
  f.zipSize = 0x1112131415161718ull;
  const std::string b = bytesOf(f);
  ASSERT_EQ(b.size(), 2736u);
  EXPECT_EQ(b.substr(0, 4), "EmtU");
  EXPECT_EQ(b.substr(4, 4), std::string("\x01\0\0\0", 4));
  EXPECT_EQ(b.substr(8, 8), "\x08\x07\x06\x05\x04\x03\x02\x01");
  EXPECT_EQ(b.substr(16, 8), "\x18\x17\x16\x15\x14\x13\x12\x11");
  EXPECT_EQ(b.substr(24, 4), std::string("K\0o\0", 4));     // exeName
  EXPECT_EQ(b.substr(152, 4), std::string("D\0:\0", 4));    // defaultDir
  EXPECT_EQ(b.substr(672, 4), std::string("h\0t\0", 4));    // mainUrl
  EXPECT_EQ(b.substr(1696, 8), std::string("\0\0\xB0\x25\0\0\0\0", 8));  // 632291328
  EXPECT_EQ(b.substr(1704, 4), std::string("h\0t\0", 4));   // soundUrl
  EXPECT_EQ(b.substr(2728, 8), std::string("\0\0\x60\x16\0\0\0\0", 8));  // 375390208
}

TEST(FooterLayout, DefaultIsMagicAndZeros) {
  const std::string b = bytesOf(InstallerFooter{});
  EXPECT_EQ(b.substr(0, 4), "EmtU");
  // After the magic, a default footer encodes as nothing but zero bytes.
  EXPECT_EQ(b.find_first_not_of('\0', 4), std::string::npos);
}

// Files whose last bytes are or are not a footer.
TEST(ReadFooter, Table) {
  TempDir dir;
  InstallerFooter kind5;
  kind5.kind = 5;
  std::string fe = bytesOf(sampleOnline());
  // 0xFE after each terminator, as some packages carry.
  auto fillAfterNul = [&](size_t off, size_t units, size_t len) {
    for (size_t i = (len + 1) * 2; i < units * 2; ++i) fe[off + i] = '\xFE';
  };
  fillAfterNul(24, 64, 10);
  fillAfterNul(152, 260, 15);
  fillAfterNul(672, 512, 32);
  fillAfterNul(1704, 512, 33);
  std::string unterminated = bytesOf(InstallerFooter{});
  // Fills all 64 units of exeName with no terminator. The expected 63 units show the reader keeps
  // at most one unit fewer than the field holds.
  for (size_t i = 24; i < 24 + 128; i += 2) unterminated[i] = 'x';
  std::string wrongMagic = bytesOf(sampleOnline());
  wrongMagic[0] = 'F';

  struct Case {
    const char* name;
    std::string contents;
    bool found;
    uint32_t kind;
    std::wstring exeName;
  };
  // A footer is found only when it occupies exactly the last kFooterSize bytes and starts with the
  // magic. Trailing bytes, one byte short, or an empty file all fail. Any kind value is read as it
  // is.
  const Case cases[] = {
      {"exactly a footer (empty stub)", bytesOf(InstallerFooter{}), true, 0, L""},
      {"one byte short", bytesOf(InstallerFooter{}).substr(1), false, 0, L""},
      {"stub then footer", std::string(5000, 'M') + bytesOf(sampleOnline()), true, 1, L"Korvan.exe"},
      {"kind 5 is read", "stub" + bytesOf(kind5), true, 5, L""},
      {"0xFE after terminators", "stub" + fe, true, 1, L"Korvan.exe"},
      {"unterminated field", "stub" + unterminated, true, 0, std::wstring(63, L'x')},
      {"wrong magic", "stub" + wrongMagic, false, 0, L""},
      {"footer not at the very end", bytesOf(sampleOnline()) + "tail", false, 0, L""},
      {"empty file", "", false, 0, L""},
  };
  for (const auto& c : cases) {
    const std::wstring path = dir.file("case.exe");
    writeBytes(path, c.contents);
    InstallerFooter out;
    // 77 is a sentinel: a failed read must leave the output footer unchanged.
    out.kind = 77;  // untouched on failure
    EXPECT_EQ(readFooter(path, &out), c.found) << c.name;
    if (!c.found) {
      EXPECT_EQ(out.kind, 77u) << c.name;
      continue;
    }
    EXPECT_EQ(out.kind, c.kind) << c.name;
    EXPECT_EQ(footerText(out.exeName), c.exeName) << c.name;
    if (c.kind == 1) {
      EXPECT_EQ(footerText(out.defaultDir), L"D:\\Jogos\\Korvan") << c.name;
      EXPECT_EQ(footerText(out.mainUrl), L"https://cdn.example.com/main.zip") << c.name;
      EXPECT_EQ(footerText(out.soundUrl), L"https://cdn.example.com/sound.zip") << c.name;
      EXPECT_EQ(out.mainSizeBytes, 632291328u) << c.name;
      EXPECT_EQ(out.soundSizeBytes, 375390208u) << c.name;
    }
  }
  InstallerFooter out;
  EXPECT_FALSE(readFooter(dir.file("missing.exe"), &out));
  // A folder path fails the same way a missing file does.
  EXPECT_FALSE(readFooter(dir.wide(), &out)) << "a folder is no package";
}

// Members initialise in declaration order, so dir exists before the paths built from it. The stub
// and zip start with "MZ" and "PK" followed by seeded noise; the zip exceeds 3 MiB.
struct Package {
  TempDir dir;
  std::string stub = "MZ" + test::noiseBytes(10000, 7);
  std::string zip = "PK" + test::noiseBytes(3 * 1024 * 1024 + 12345, 9);
  std::wstring stubPath = dir.file("stub.exe");
  std::wstring zipPath = dir.file("game.zip");
  std::wstring outPath = dir.file("package.exe");
  Package() {
    writeBytes(stubPath, stub);
    writeBytes(zipPath, zip);
  }
};

// An offline package is laid out as stub, archive, footer. The footer sits at stub+zip, records
// the archive at offset stub.size() with its size, and has kind 0 with empty URLs and zero sizes.
TEST(ComposeOffline, RoundTripAndEmbeddedArchive) {
  Package p;
  Failure err = Message::plain(L"old text");
  ASSERT_TRUE(buildOfflineInstaller(p.stubPath, p.zipPath, p.outPath, L"Korvan.exe",
                                    L"C:\\Jogos\\Korvan", &err));
  const std::string out = readBytes(p.outPath);
  ASSERT_EQ(out.size(), p.stub.size() + p.zip.size() + kFooterSize);
  EXPECT_EQ(out.substr(0, p.stub.size()), p.stub);
  EXPECT_EQ(out.substr(p.stub.size(), p.zip.size()), p.zip);

  InstallerFooter f;
  uint64_t footerAt = 0;
  ASSERT_TRUE(readFooter(p.outPath, &f, &footerAt));
  EXPECT_EQ(footerAt, p.stub.size() + p.zip.size());
  EXPECT_EQ(embeddedArchiveBounds(f, footerAt), ArchiveBounds::Inside);
  EXPECT_EQ(f.kind, 0u);
  EXPECT_EQ(f.zipOffset, p.stub.size());
  EXPECT_EQ(f.zipSize, p.zip.size());
  EXPECT_EQ(footerText(f.exeName), L"Korvan.exe");
  EXPECT_EQ(footerText(f.defaultDir), L"C:\\Jogos\\Korvan");
  EXPECT_EQ(footerText(f.mainUrl), L"");
  EXPECT_EQ(f.mainSizeBytes, 0u);
  EXPECT_EQ(f.soundSizeBytes, 0u);
}

// Texts are cut to the field's capacity minus the terminator: 63, 259 and 511 units. Sizes are
// stored as given, including UINT64_MAX.
TEST(ComposeOnline, RoundTripAndTextsCutToFit) {
  Package p;
  const std::wstring longExe(70, L'e');
  const std::wstring longDir(300, L'd');
  const std::wstring longUrl = L"https://x/" + std::wstring(590, L'u');
  // A pair that would straddle the cut is dropped whole.
  const std::wstring pairAtCut = std::wstring(62, L'a') + utf16ToWide(u"\xD83C\xDFAE");
  Failure err;
  ASSERT_TRUE(buildOnlineInstaller(p.stubPath, p.outPath, longExe, longDir, longUrl, 1,
                                   pairAtCut, UINT64_MAX, &err));
  EXPECT_EQ(readBytes(p.outPath).size(), p.stub.size() + kFooterSize);
  InstallerFooter f;
  ASSERT_TRUE(readFooter(p.outPath, &f));
  EXPECT_EQ(f.kind, 1u);
  EXPECT_EQ(f.zipOffset, 0u);
  EXPECT_EQ(f.zipSize, 0u);
  EXPECT_EQ(footerText(f.exeName), longExe.substr(0, 63));
  EXPECT_EQ(footerText(f.defaultDir), longDir.substr(0, 259));
  EXPECT_EQ(footerText(f.mainUrl), longUrl.substr(0, 511));
  EXPECT_EQ(footerText(f.soundUrl), pairAtCut);  // 64 units fit in 511
  EXPECT_EQ(f.mainSizeBytes, 1u);
  EXPECT_EQ(f.soundSizeBytes, UINT64_MAX);

  InstallerFooter g;
  setFooterText(g.exeName, pairAtCut);
  EXPECT_EQ(footerText(g.exeName), std::wstring(62, L'a'));
}

// A stub that already ends in a footer is copied whole, old footer included. The new archive
// therefore starts at stub plus kFooterSize, and the last footer is the new one.
TEST(ComposeOffline, StubThatIsAlreadyAPackageKeepsItsFooter) {
  Package p;
  Failure err;
  ASSERT_TRUE(buildOnlineInstaller(p.stubPath, p.outPath, L"Old.exe", L"", L"http://a/b", 5,
                                   L"", 0, &err));
  const std::wstring twice = p.dir.file("twice.exe");
  ASSERT_TRUE(buildOfflineInstaller(p.outPath, p.zipPath, twice, L"New.exe", L"", &err));
  InstallerFooter f;
  ASSERT_TRUE(readFooter(twice, &f));
  EXPECT_EQ(footerText(f.exeName), L"New.exe");
  EXPECT_EQ(f.zipOffset, p.stub.size() + kFooterSize);
}

// The archive must end before the footer: a range that runs into it or past
// the end of the file is refused, as is an offset no seek reaches.
TEST(EmbeddedArchive, BoundsAgainstTheFooter) {
  // The archive must satisfy offset+size ≤ footerAt. 100+9900 = 10000 fits exactly, while 100+9901
  // runs one byte into the footer. A size near UINT64_MAX would wrap the sum to a small number and
  // must still be refused. An offset above INT64_MAX cannot be reached by a signed seek.
  InstallerFooter f;
  const uint64_t footerAt = 10000;
  struct Case {
    const char* name;
    uint64_t offset, size;
    ArchiveBounds want;
  };
  const Case cases[] = {
      {"inside", 100, 9900, ArchiveBounds::Inside},
      {"empty, at the footer", footerAt, 0, ArchiveBounds::Inside},
      {"one byte into the footer", 100, 9901, ArchiveBounds::PastFooter},
      {"offset past the footer", footerAt + 1, 0, ArchiveBounds::PastFooter},
      {"size that wraps", 100, UINT64_MAX - 50, ArchiveBounds::PastFooter},
      {"offset no seek reaches", uint64_t{INT64_MAX} + 1, 1, ArchiveBounds::BadOffset},
  };
  for (const auto& c : cases) {
    f.zipOffset = c.offset;
    f.zipSize = c.size;
    EXPECT_EQ(embeddedArchiveBounds(f, footerAt), c.want) << c.name;
  }
}

// Each failure sets err to a message naming the offending path, overwriting the preset "previous".
// It leaves no output file and does not touch the source files.
TEST(Compose, FailuresLeaveNothingBehind) {
  Package p;
  const std::wstring missing = p.dir.file("missing.bin");
  const std::wstring badOut = p.dir.file("no-such-folder") + kPathSeparator + L"out.exe";
  struct Case {
    const char* name;
    bool offline;
    std::wstring stub, zip, out;
    std::wstring message;
  };
  const Case cases[] = {
      {"offline: stub missing", true, missing, p.zipPath, p.outPath,
       L"não foi possível abrir o stub " + missing},
      {"online: stub missing", false, missing, L"", p.outPath,
       L"não foi possível abrir o stub " + missing},
      {"offline: zip missing", true, p.stubPath, missing, p.outPath,
       L"não foi possível abrir " + missing},
      {"offline: output uncreatable", true, p.stubPath, p.zipPath, badOut,
       L"não foi possível criar " + badOut},
      {"online: output uncreatable", false, p.stubPath, L"", badOut,
       L"não foi possível criar " + badOut},
  };
  for (const auto& c : cases) {
    Failure err = Message::plain(L"previous");
    const bool ok = c.offline
                        ? buildOfflineInstaller(c.stub, c.zip, c.out, L"", L"", &err)
                        : buildOnlineInstaller(c.stub, c.out, L"", L"", L"http://a/", 0, L"", 0, &err);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(err.text(), c.message) << c.name;
    EXPECT_FALSE(exists(c.out)) << c.name;
  }
  EXPECT_EQ(readBytes(p.stubPath), p.stub) << "sources are never modified";
  EXPECT_EQ(readBytes(p.zipPath), p.zip);
}

TEST(Compose, FullDiskLeavesNoOutput) {
  Package p;
  // When it exists, the link points at /dev/full, where every write fails for lack of space.
  const std::wstring full = test::fullDiskLink(p.dir);
  if (full.empty()) GTEST_SKIP() << "no full-disk device here";
  // The empty stub and zip move the first failing write. With a real stub, the stub copy fails
  // first. With only the stub empty, the archive copy fails. With both empty, or online, the
  // footer write fails.
  const std::wstring emptyStub = p.dir.file("empty-stub.exe");
  const std::wstring emptyZip = p.dir.file("empty.zip");
  writeBytes(emptyStub, "");
  writeBytes(emptyZip, "");
  struct Case {
    const char* name;
    bool offline;
    std::wstring stub, zip, message;
  };
  const Case cases[] = {
      {"stub copy", true, p.stubPath, p.zipPath, L"falha ao escrever durante a cópia"},
      {"zip copy", true, emptyStub, p.zipPath, L"falha ao escrever durante a cópia"},
      {"offline footer", true, emptyStub, emptyZip, L"falha ao escrever o rodapé do instalador"},
      {"online footer", false, emptyStub, L"", L"falha ao escrever o rodapé do instalador"},
  };
  for (const auto& c : cases) {
    // The link is recreated before each row because a failed build must remove its output, and
    // that output is the link itself.
    std::filesystem::remove(test::fsPath(full));
    std::filesystem::create_symlink("/dev/full", test::fsPath(full));
    Failure err;
    const bool ok = c.offline
                        ? buildOfflineInstaller(c.stub, c.zip, full, L"", L"", &err)
                        : buildOnlineInstaller(c.stub, full, L"", L"", L"http://a/", 0, L"", 0, &err);
    EXPECT_FALSE(ok) << c.name;
    EXPECT_EQ(err.text(), c.message) << c.name;
    // A symlink still present would mean the failed build left its output behind.
    EXPECT_FALSE(std::filesystem::is_symlink(test::fsPath(full))) << c.name << ": output left";
  }
}

// copyBytes copies count bytes from the source's current position. After seek(5), size-5 bytes
// reproduce the data from byte 5 on.
TEST(CopyBytes, CountsAndFailures) {
  TempDir dir;
  const std::string data = test::noiseBytes(9 * 1024 * 1024 + 3);  // spans three buffers
  writeBytes(dir.file("src"), data);
  {
    File src = File::openRead(dir.file("src"));
    File dst = File::createWrite(dir.file("dst"));
    ASSERT_TRUE(src.seek(5));
    Failure err;
    ASSERT_TRUE(copyBytes(src, dst, data.size() - 5, &err));
  }
  EXPECT_EQ(readBytes(dir.file("dst")), data.substr(5));
  {
    File src = File::openRead(dir.file("src"));
    File dst = File::createWrite(dir.file("dst2"));
    Failure err;
    // Copying zero bytes succeeds without reading. Asking for one byte more than the file holds
    // fails with the read-error message.
    EXPECT_TRUE(copyBytes(src, dst, 0, &err)) << "zero bytes is a success";
    EXPECT_FALSE(copyBytes(src, dst, data.size() + 1, &err));
    EXPECT_EQ(err.text(), L"falha ao ler durante a cópia");
  }
  // When a full-disk device is available, writes to it fail, which exercises the write-error
  // message.
  const std::wstring device = test::fullDiskDevice();
  if (!device.empty()) {
    File src = File::openRead(dir.file("src"));
    File dst = File::createWrite(device);
    ASSERT_TRUE(dst.isOpen());
    Failure err;
    EXPECT_FALSE(copyBytes(src, dst, 100, &err));
    EXPECT_EQ(err.text(), L"falha ao escrever durante a cópia");
  }
}

// A minimal PE image whose security directory points at `certSize` bytes at
// `certOffset`; only the fields the reader looks at are filled.
std::string fakePe(bool pe32plus, uint32_t certOffset, uint32_t certSize, size_t headerSize) {
  std::string b(headerSize, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  const uint32_t peOff = 0x80;
  std::memcpy(&b[0x3C], &peOff, 4);
  std::memcpy(&b[peOff], "PE\0\0", 4);
  const uint16_t magic = pe32plus ? 0x20B : 0x10B;
  std::memcpy(&b[peOff + 24], &magic, 2);
  const size_t dir = peOff + 24 + (pe32plus ? 112 : 96) + 4 * 8;
  std::memcpy(&b[dir], &certOffset, 4);
  std::memcpy(&b[dir + 4], &certSize, 4);
  return b;
}

// A signature table appended after the footer hides it. The reader finds the footer just before
// the table only when the table ends the file and the bytes between are zeros. The table starts at
// 1024 + 2736 + padding.
TEST(ReadFooter, SignedPackageFindsFooterBeforeCertificateTable) {
  TempDir dir;
  struct Case {
    const char* name;
    bool pe32plus;
    std::string pad;     // bytes between footer and certificate table
    bool tableAtEnd;     // the table ends exactly at the end of the file
    bool found;
  };
  const Case cases[] = {
      {"PE32+, aligned", true, "", true, true},
      {"PE32+, 4 bytes of padding", true, std::string(4, '\0'), true, true},
      {"PE32, 7 bytes of padding", false, std::string(7, '\0'), true, true},
      {"table followed by other bytes", true, "", false, false},
      {"padding that is not all zeros", true, std::string("\0\0\x01\0", 4), true, false},
  };
  for (const auto& c : cases) {
    const size_t header = 1024;
    const std::string footer = bytesOf(sampleOnline());
    const uint32_t certOffset = static_cast<uint32_t>(header + footer.size() + c.pad.size());
    const std::string cert(1500, '\x30');
    std::string file = fakePe(c.pe32plus, certOffset, static_cast<uint32_t>(cert.size()), header) +
                       footer + c.pad + cert;
    if (!c.tableAtEnd) file += "trailing";
    writeBytes(dir.file("signed.exe"), file);
    InstallerFooter f;
    EXPECT_EQ(readFooter(dir.file("signed.exe"), &f), c.found) << c.name;
    if (c.found) {
      EXPECT_EQ(footerText(f.mainUrl), L"https://cdn.example.com/main.zip") << c.name;
    }
  }
}

// Run by the end-to-end script with a package it signed for real.
TEST(SignedPackage, FooterAndEmbeddedArchive) {
  // Both variables must be set; otherwise the test is skipped rather than failed.
  const char* package = std::getenv("KORVAN_SIGNED_PACKAGE");
  const char* zip = std::getenv("KORVAN_SIGNED_ZIP");
  if (!package || !zip) GTEST_SKIP() << "run by tests/e2e/signed_package.sh";
  InstallerFooter f;
  uint64_t footerAt = 0;
  ASSERT_TRUE(readFooter(utf8ToWide(package), &f, &footerAt));
  const std::string expected = readBytes(std::filesystem::path(zip));
  EXPECT_EQ(f.zipSize, expected.size());
  EXPECT_EQ(embeddedArchiveBounds(f, footerAt), ArchiveBounds::Inside);
  // The bytes at zipOffset inside the package must equal the archive given to the script, byte for
  // byte.
  EXPECT_EQ(readBytes(std::filesystem::path(package)).substr(f.zipOffset, f.zipSize), expected);
}

}  // namespace
}  // namespace korvan
