// korvan-pack's command line: composing, inspecting, and refusing bad input
// with a clear message and a non-zero exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/package/installer_footer.h"
#include "pack_cli.h"
#include "tests/support/pack_run.h"
#include "tests/support/platform.h"
#include "tests/support/temp_dir.h"
#include "tests/support/zip_fixture.h"

namespace korvan {
namespace {

using test::pack;
using test::PackRun;

// Gives each test its own temporary folder holding a 13-byte stub ("MZ stub bytes"), a small zip
// and an output path. zipSize is measured after the zip is written, so footers can be compared
// with it.
struct Files {
  test::TempDir dir;
  std::wstring stub = dir.file("KorvanSetup.exe");
  std::wstring zip = dir.file("game.zip");
  std::wstring out = dir.file("Korvan.exe");
  uint64_t zipSize = 0;
  Files() {
    test::writeBytes(stub, "MZ stub bytes");
    // The archive holds one 5000-byte file and one folder entry, enough to pass the packer's
    // content checks.
    test::writeZip(zip, {{"Launcher.exe", test::noiseBytes(5000), true}, {"data/", ""}});
    zipSize = std::filesystem::file_size(test::fsPath(zip));
  }
  // Names in the folder, to see that nothing was left beside the output.
  std::vector<std::string> names() const {
    // Sorted, so comparisons do not depend on the order of directory iteration.
    std::vector<std::string> v;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      v.push_back(wideToUtf8(test::widePath(e.path().filename())));
    std::sort(v.begin(), v.end());
    return v;
  }
};

// An offline package is stub, then zip, then footer. zipOffset is 13 because the zip starts right
// after the 13-byte stub.
TEST(PackCli, OfflineThenInspect) {
  Files f;
  PackRun r = pack({L"offline", L"--stub", f.stub, L"--zip", f.zip, L"--exe-name", L"Korvan.exe",
                L"--default-dir", L"D:\\Korvan", L"-o", f.out});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  // Only the three named files remain, so no temporary output was left beside the result.
  EXPECT_EQ(f.names(), (std::vector<std::string>{"Korvan.exe", "KorvanSetup.exe", "game.zip"}))
      << "nothing left beside the output";
  InstallerFooter footer;
  ASSERT_TRUE(readFooter(f.out, &footer));
  EXPECT_EQ(footer.zipOffset, 13u);
  EXPECT_EQ(footer.zipSize, f.zipSize);

  r = pack({L"inspect", f.out});
  ASSERT_EQ(r.code, 0) << r.err;
  // inspect prints aligned "name:" fields. Each expected line is searched for as a substring, so
  // field order and extra lines do not matter.
  const std::string zipSizeLine = "zipSize:        " + std::to_string(f.zipSize);
  for (const char* line : {"kind:           offline (0)", "zipOffset:      13", zipSizeLine.c_str(),
                           "exeName:        Korvan.exe", "defaultDir:     D:\\Korvan", "signed:         no"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

  // The same fields for a machine.
  r = pack({L"inspect", f.out, L"--json"});
  ASSERT_EQ(r.code, 0) << r.err;
  const auto doc = nlohmann::json::parse(r.out);
  EXPECT_EQ(doc["kind"], 0);
  EXPECT_EQ(doc["kindName"], "offline");
  EXPECT_EQ(doc["zipOffset"], 13);
  EXPECT_EQ(doc["zipSize"], f.zipSize);
  EXPECT_EQ(doc["exeName"], "Korvan.exe");
  EXPECT_EQ(doc["defaultDir"], "D:\\Korvan");
  EXPECT_EQ(doc["signed"], false);
  // 13 stub bytes + zipSize + kFooterSize: the whole package size.
  EXPECT_EQ(doc["size"], 13 + f.zipSize + kFooterSize);
  // These keys must be present even in an offline package, where the online fields are unused;
  // their values are not checked.
  for (const char* key : {"file", "mainUrl", "mainSizeBytes", "soundUrl", "soundSizeBytes", "warnings"})
    EXPECT_TRUE(doc.contains(key)) << key;
}

// With --main-zip, the main size comes from measuring the local archive, while --sound-size is
// stored as given. kind is 1 for online.
TEST(PackCli, OnlineMeasuresLocalArchives) {
  Files f;
  PackRun r = pack({L"online", L"--stub", f.stub, L"--main-url", L"https://cdn.example.com/m.zip",
                L"--main-zip", f.zip, L"--sound-url", L"http://cdn.example.com/s.zip",
                L"--sound-size", L"375390208", L"-o", f.out});
  ASSERT_EQ(r.code, 0) << r.err;
  InstallerFooter footer;
  ASSERT_TRUE(readFooter(f.out, &footer));
  EXPECT_EQ(footer.kind, 1u);
  EXPECT_EQ(footer.mainSizeBytes, f.zipSize);
  EXPECT_EQ(footer.soundSizeBytes, 375390208u);
  EXPECT_EQ(footerText(footer.soundUrl), L"http://cdn.example.com/s.zip");
}

// A 70-character --exe-name is over the 63 limit and only draws a warning. Using the finished
// package as a stub also only warns, because it already ends in a footer. Both runs still exit 0.
TEST(PackCli, WarnsWhenTextsAreCutAndWhenStubIsAPackage) {
  Files f;
  PackRun r = pack({L"online", L"--stub", f.stub, L"--main-url", L"https://h/m", L"--main-size",
                L"1", L"--exe-name", std::wstring(70, L'x'), L"-o", f.out});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("warning: --exe-name is longer than 63"), std::string::npos) << r.err;
  const std::wstring again = f.dir.file("again.exe");
  r = pack({L"offline", L"--stub", f.out, L"--zip", f.zip, L"-o", again});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("already ends with an installer footer"), std::string::npos) << r.err;
}

// Exit code 2 marks command-line mistakes; exit 1 marks problems with files or archive contents.
// Every case also needs a readable message on stderr.
TEST(PackCli, RefusesBadInput) {
  Files f;
  const std::wstring missing = f.dir.file("missing.zip");
  // The parent folder does not exist, so no output file can be created there.
  const std::wstring badOut = f.dir.file("no-folder") + kPathSeparator + L"x.exe";
  const std::wstring notZip = f.dir.file("not-a.zip");
  // Starts with "PK" like a zip, but the rest is noise, so only the archive check can reject it.
  test::writeBytes(notZip, "PK" + test::noiseBytes(3000));
  const std::wstring foldersOnly = f.dir.file("folders.zip");
  ASSERT_TRUE(test::writeZip(foldersOnly, {{"Korvan/", ""}, {"Korvan/data/", ""}}));
  // Names Windows refuses, refused on every host.
  const std::wstring device = f.dir.file("device.zip");
  // A device name is refused even with an extension ("aux.txt") or inside a folder. The message
  // names the first such entry and counts the rest ("1 more" for COM1).
  ASSERT_TRUE(test::writeZip(device, {{"Launcher.exe", "MZ"}, {"data/aux.txt", "x"}, {"COM1", "x"}}));
  const std::wstring stream = f.dir.file("stream.zip");
  // A colon in an entry name is a character Windows refuses in file names.
  ASSERT_TRUE(test::writeZip(stream, {{"Launcher.exe", "MZ"}, {"a.txt:stream", "x"}}));
  const std::wstring noEntries = f.dir.file("empty.zip");
  // 22 bytes: the zip end-of-central-directory signature followed by zeros, so the archive lists
  // no entries.
  test::writeBytes(noEntries, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  // Just big enough that stub, archive and footer reach 4 GiB; sparse, so
  // nothing is written.
  const std::wstring huge = f.dir.file("huge.zip");
  test::writeBytes(huge, "");
  // Sized so that 13 + size + kFooterSize is exactly 4294967296, the size the expected message
  // reports.
  std::filesystem::resize_file(test::fsPath(huge), (4ull << 30) - 13 - kFooterSize);
  const std::wstring url511 = L"https://cdn.example.com/" + std::wstring(511 - 24, L'a');
  // Builds an otherwise valid online command line in which only the main URL varies.
  auto online = [&](const std::wstring& url) {
    return std::vector<std::wstring>{L"online", L"--stub", f.stub, L"--main-url", url, L"--main-size", L"1", L"-o", f.out};
  };
  struct Case {
    const char* name;
    std::vector<std::wstring> args;
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"no command", {}, 2, "usage:"},
      {"unknown command", {L"build"}, 2, "unknown command 'build'"},
      {"unknown option", {L"offline", L"--stub", f.stub, L"--zipp", f.zip}, 2, "unknown option '--zipp'"},
      {"option without value", {L"offline", L"--stub"}, 2, "'--stub' needs a value"},
      {"offline without zip", {L"offline", L"--stub", f.stub, L"-o", f.out}, 2, "missing --zip"},
      {"online without size", {L"online", L"--stub", f.stub, L"--main-url", L"https://h/m", L"-o", f.out}, 2,
       "missing --main-size or --main-zip"},
      {"size and zip both", {L"online", L"--stub", f.stub, L"--main-url", L"https://h/m", L"--main-size", L"1",
                             L"--main-zip", f.zip, L"-o", f.out}, 2, "not both"},
      {"size not a number", {L"online", L"--stub", f.stub, L"--main-url", L"https://h/m", L"--main-size", L"12MB",
                             L"-o", f.out}, 2, "must be a byte count"},
      {"size overflows", {L"online", L"--stub", f.stub, L"--main-url", L"https://h/m", L"--main-size",
                          L"18446744073709551616", L"-o", f.out}, 2, "must be a byte count"},
      {"file url", {L"online", L"--stub", f.stub, L"--main-url", L"file:///C:/game.zip", L"--main-size", L"1",
                    L"-o", f.out}, 2, "must be an http:// or https:// address"},
      {"sound size without url", {L"online", L"--stub", f.stub, L"--main-url", L"https://h/m", L"--main-size", L"1",
                                  L"--sound-size", L"5", L"-o", f.out}, 2, "need --sound-url"},
      {"missing zip", {L"offline", L"--stub", f.stub, L"--zip", missing, L"-o", f.out}, 1, "cannot read"},
      {"missing stub", {L"offline", L"--stub", missing, L"--zip", f.zip, L"-o", f.out}, 1, "cannot open the stub"},
      {"output is the stub", {L"offline", L"--stub", f.stub, L"--zip", f.zip, L"-o", f.stub}, 1, "is one of the inputs"},
      {"output is the zip", {L"offline", L"--stub", f.stub, L"--zip", f.zip, L"-o", f.zip}, 1, "is one of the inputs"},
      {"unwritable output", {L"offline", L"--stub", f.stub, L"--zip", f.zip, L"-o", badOut}, 1, "cannot create a file beside"},
      {"zip that is no archive", {L"offline", L"--stub", f.stub, L"--zip", notZip, L"-o", f.out}, 1,
       "cannot be installed: invalid or corrupted zip"},
      {"zip of folders only", {L"offline", L"--stub", f.stub, L"--zip", foldersOnly, L"-o", f.out}, 1, "holds no file"},
      {"zip without entries", {L"offline", L"--stub", f.stub, L"--zip", noEntries, L"-o", f.out}, 1, "cannot be installed"},
      {"zip with device names", {L"offline", L"--stub", f.stub, L"--zip", device, L"-o", f.out}, 1,
       "cannot be installed: entry 'data/aux.txt' names a Windows device (CON, PRN, AUX, NUL, COM1-9, LPT1-9), "
       "which the installer refuses (and 1 more such entries)"},
      {"main-zip with a stream name", {L"online", L"--stub", f.stub, L"--main-url", L"https://h/m", L"--main-zip",
                                       stream, L"-o", f.out}, 1,
       "cannot be installed: entry 'a.txt:stream' holds a character Windows refuses"},
      {"package of 4 GiB", {L"offline", L"--stub", f.stub, L"--zip", huge, L"-o", f.out}, 1,
       "would be 4294967296 bytes, and Windows does not start an executable of 4 GiB"},
      {"main-zip that is no archive", {L"online", L"--stub", f.stub, L"--main-url", L"https://h/m", L"--main-zip", notZip,
                                       L"-o", f.out}, 1, "cannot be installed"},
      {"sound-zip of folders only", {L"online", L"--stub", f.stub, L"--main-url", L"https://h/m", L"--main-size", L"1",
                                     L"--sound-url", L"https://h/s", L"--sound-zip", foldersOnly, L"-o", f.out}, 1, "holds no file"},
      {"url with an empty host", online(L"https:///Korvan.zip"), 2, "has an empty host"},
      {"url with an empty host and a port", online(L"http://:8080/Korvan.zip"), 2, "has an empty host"},
      {"url with a space", online(L"https://cdn.example.com/Korvan 1.zip"), 2, "contains a space"},
      {"url with a space in the host", online(L"https://cdn example.com/Korvan.zip"), 2, "contains a space"},
      {"url with an unclosed IPv6 literal", online(L"http://[2001:db8::1/Korvan.zip"), 2, "bad IPv6 literal"},
      {"url with a bad IPv6 group", online(L"http://[2001:db8::12345]/Korvan.zip"), 2, "bad IPv6 literal"},
      {"url with two IPv6 gaps", online(L"http://[2001::db8::1]/Korvan.zip"), 2, "bad IPv6 literal"},
      {"url with a bare IPv6 address", online(L"http://2001:db8::1/Korvan.zip"), 2, "bad IPv6 literal"},
      {"url with port 65536", online(L"https://cdn.example.com:65536/Korvan.zip"), 2, "port out of range"},
      {"url with port 0", online(L"https://cdn.example.com:0/Korvan.zip"), 2, "port out of range"},
      {"url with an empty port", online(L"https://cdn.example.com:/Korvan.zip"), 2, "port out of range"},
      {"url with a port that is no number", online(L"https://cdn.example.com:8o/Korvan.zip"), 2, "not a number"},
      {"url with a bad host character", online(L"https://cdn,example.com/Korvan.zip"), 2, "host name"},
      {"url one unit too long", online(url511 + L"a"), 2, "longer than the footer's 511 UTF-16 units"},
      {"sound url too long", {L"online", L"--stub", f.stub, L"--main-url", L"https://h/m", L"--main-size", L"1",
                              L"--sound-url", url511 + L"/", L"--sound-size", L"1", L"-o", f.out}, 2, "--sound-url"},
      {"exe name in a subfolder", {L"offline", L"--stub", f.stub, L"--zip", f.zip, L"--exe-name", L"bin/Launcher.exe",
                                   L"-o", f.out}, 2, "--exe-name must be a plain file name"},
      {"exe name climbing out", {L"online", L"--stub", f.stub, L"--main-url", L"https://h/m", L"--main-size", L"1",
                                 L"--exe-name", L"..\\Launcher.exe", L"-o", f.out}, 2, "--exe-name must be a plain file name"},
      {"exe name that is ..", {L"offline", L"--stub", f.stub, L"--zip", f.zip, L"--exe-name", L"..", L"-o", f.out}, 2,
       "--exe-name must be a plain file name"},
      {"text that is not UTF-8", {L"offline", L"--stub", f.stub, L"--zip", f.zip, L"--exe-name",
                                  L"Launcher" + std::wstring(1, static_cast<wchar_t>(0xD800)) + L".exe", L"-o", f.out},
       2, "argument 7 is not valid UTF-8 text"},
      {"main size above 2^53", {L"online", L"--stub", f.stub, L"--main-url", L"https://h/m", L"--main-size",
                                L"9007199254740993", L"-o", f.out}, 2, "--main-size 9007199254740993 is above 2^53"},
      {"sound size above 2^53", {L"online", L"--stub", f.stub, L"--main-url", L"https://h/m", L"--main-size", L"1",
                                 L"--sound-url", L"https://h/s", L"--sound-size", L"18446744073709551615", L"-o", f.out},
       2, "--sound-size 18446744073709551615 is above 2^53"},
      {"inspect a bare stub", {L"inspect", f.stub}, 1, "has no installer footer"},
      {"inspect a missing file", {L"inspect", missing}, 1, "cannot open"},
  };
  // All cases share one folder. Because a failed run must leave nothing behind, each case sees the
  // same files as the first.
  for (const auto& c : cases) {
    const PackRun r = pack(c.args);
    EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
  }
  // After every refusal, the stub is unchanged, no output exists, and the folder holds only the
  // inputs.
  EXPECT_EQ(test::readBytes(f.stub), "MZ stub bytes") << "inputs are never harmed";
  EXPECT_FALSE(test::exists(f.out));
  EXPECT_EQ(f.names(), (std::vector<std::string>{"KorvanSetup.exe", "device.zip", "empty.zip", "folders.zip",
                                                 "game.zip", "huge.zip", "not-a.zip", "stream.zip"}))
      << "no temporary output left behind";
}

// The edges of the new refusals pass: a size of exactly 2^53, and UTF-8
// bytes through the byte-string entry while stray bytes are refused there.
TEST(PackCli, AcceptsTheLargestExactSizeAndRefusesStrayBytes) {
  // Exactly 2^53 is accepted, one above it is refused in the previous test. A ".." inside a longer
  // name still counts as a plain file name.
  Files f;
  PackRun r = pack({L"online", L"--stub", f.stub, L"--main-url", L"https://h/m", L"--main-size",
                    L"9007199254740992", L"--exe-name", L"Jogo..Cliente.exe", L"-o", f.out});
  ASSERT_EQ(r.code, 0) << r.err;
  InstallerFooter footer;
  ASSERT_TRUE(readFooter(f.out, &footer));
  EXPECT_EQ(footer.mainSizeBytes, 9007199254740992u);
  // runPackCliUtf8 takes byte strings directly, so a lone 0xFF byte can reach the UTF-8 check.
  // That byte cannot be written as a wide argument. The refusal exits 2 and creates no file. The
  // same streams are reused, and the second call only checks its exit code.
  std::ostringstream out, err;
  const std::string stub = wideToUtf8(f.stub), zip = wideToUtf8(f.zip), outPath = wideToUtf8(f.dir.file("b.exe"));
  EXPECT_EQ(runPackCliUtf8({"offline", "--stub", stub, "--zip", zip, "--exe-name", "A\xff.exe", "-o", outPath}, out, err), 2);
  EXPECT_NE(err.str().find("argument 7 is not valid UTF-8 text"), std::string::npos) << err.str();
  EXPECT_FALSE(test::exists(f.dir.file("b.exe")));
  EXPECT_EQ(runPackCliUtf8({"offline", "--stub", stub, "--zip", zip, "--exe-name", "Ação.exe", "-o", outPath}, out, err), 0)
      << err.str();
}

// Accepted forms: the longest allowed URL, an uppercase scheme with an IPv6 literal and port, an
// IPv4-mapped IPv6 address, a query and fragment, and port 65535.
TEST(PackCli, AcceptsWellFormedUrls) {
  const std::wstring url511 = L"https://cdn.example.com/" + std::wstring(511 - 24, L'a');
  for (const std::wstring& url : {url511, std::wstring(L"HTTP://[2001:db8::1]:8080/Korvan.zip"),
                                 std::wstring(L"http://[::ffff:192.0.2.1]/K.zip"),
                                 std::wstring(L"https://cdn.example.com:443/a/b.zip?sig=x%20y#f"),
                                 std::wstring(L"http://127.0.0.1:65535/K.zip")}) {
    // A fresh folder per URL, so each output is written new.
    Files f;
    const PackRun r = pack({L"online", L"--stub", f.stub, L"--main-url", url, L"--main-size", L"1", L"-o", f.out});
    ASSERT_EQ(r.code, 0) << wideToUtf8(url) << "\n" << r.err;
    InstallerFooter footer;
    ASSERT_TRUE(readFooter(f.out, &footer));
    // The footer keeps the URL exactly as given, including case, query and fragment.
    EXPECT_EQ(footerText(footer.mainUrl), url) << "stored whole";
  }
}

// The temporary output is a new file of its own: an input that happens to
// carry the name the output would get when half-written is never touched.
TEST(PackCli, TemporaryOutputNeverAnInput) {
  // An input named exactly like the temporary output (output + ".partial") must survive unchanged.
  // The output must contain the stub once and the archive once.
  Files f;
  const std::wstring zipAsPartial = f.out + L".partial";
  std::filesystem::copy_file(test::fsPath(f.zip), test::fsPath(zipAsPartial));
  const std::string zipBytes = test::readBytes(f.zip);
  PackRun r = pack({L"offline", L"--stub", f.stub, L"--zip", zipAsPartial, L"-o", f.out});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(test::readBytes(zipAsPartial), zipBytes);
  // The package begins with the 13 stub bytes followed directly by the archive bytes.
  EXPECT_EQ(test::readBytes(f.out).substr(0, 13 + zipBytes.size()), "MZ stub bytes" + zipBytes);
  EXPECT_EQ(std::filesystem::file_size(test::fsPath(f.out)), 13 + zipBytes.size() + kFooterSize)
      << "the stub once, the archive once";

  // The same rule for online packages, this time with the stub carrying the partial name. An
  // online package has no archive, so it is only the stub plus the footer.
  const std::wstring stubAsPartial = f.dir.file("online.exe.partial");
  std::filesystem::copy_file(test::fsPath(f.stub), test::fsPath(stubAsPartial));
  r = pack({L"online", L"--stub", stubAsPartial, L"--main-url", L"https://h/m", L"--main-size", L"1", L"-o",
            f.dir.file("online.exe")});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(test::readBytes(stubAsPartial), "MZ stub bytes");
  EXPECT_EQ(std::filesystem::file_size(test::fsPath(f.dir.file("online.exe"))), 13 + kFooterSize);
}

// A failed run must leave an existing output file as it was.
TEST(PackCli, FailureKeepsAnOlderPackage) {
  Files f;
  test::writeBytes(f.out, "previous release");
  PackRun r = pack({L"offline", L"--stub", f.stub, L"--zip", f.dir.file("missing.zip"), L"-o", f.out});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(test::readBytes(f.out), "previous release");

  // The disk fills up while the package is written: composing straight into
  // the output would already have cost the older package.
  {
    // Limits written file size to 1000 bytes while in scope. The package is larger than that, so
    // writing fails partway through. GTEST_SKIP ends the test where no limit can be set, after the
    // first check has already run.
    test::FileSizeLimit full(1000);
    if (!full.active()) GTEST_SKIP() << "no file size limit on this platform";
    r = pack({L"offline", L"--stub", f.stub, L"--zip", f.zip, L"-o", f.out});
  }
  EXPECT_EQ(r.code, 1);
  // The failure is reported as a write failure. The older package is intact, and no partial file
  // remains.
  EXPECT_NE(r.err.find("korvan-pack: write failure while copying"), std::string::npos) << r.err;
  EXPECT_EQ(test::readBytes(f.out), "previous release");
  EXPECT_EQ(f.names(), (std::vector<std::string>{"Korvan.exe", "KorvanSetup.exe", "game.zip"}));
}

TEST(PackCli, Version) {
  const PackRun r = pack({L"--version"});
  EXPECT_EQ(r.code, 0);
  // rfind from position 0 tests that the output starts with "korvan-pack ".
  EXPECT_EQ(r.out.rfind("korvan-pack ", 0), 0u) << r.out;
}

TEST(PackCli, HelpOnEachCommand) {
  // Each command's --help exits 0 and prints usage naming that command.
  for (const wchar_t* cmd : {L"offline", L"online", L"seal", L"inspect", L"verify"}) {
    const PackRun r = pack({cmd, L"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find(std::string("korvan-pack ") + wideToUtf8(cmd)), std::string::npos);
  }
}

}  // namespace
}  // namespace korvan
