// korvan-pack's command line: composing, inspecting, and refusing bad input
// with a clear message and a non-zero exit.
#include <gtest/gtest.h>

#include <sstream>

#include "core/installer_footer.h"
#include "pack_cli.h"
#include "tests/support/temp_dir.h"

namespace korvan {
namespace {

struct PackRun {
  int code;
  std::string out, err;
};

PackRun pack(std::vector<std::wstring> args) {
  std::ostringstream out, err;
  const int code = runPackCli(args, out, err);
  return {code, out.str(), err.str()};
}

struct Files {
  test::TempDir dir;
  std::wstring stub = dir.file("KorvanSetup.exe");
  std::wstring zip = dir.file("game.zip");
  std::wstring out = dir.file("Korvan.exe");
  Files() {
    test::writeBytes(stub, "MZ stub bytes");
    test::writeBytes(zip, "PK" + test::noiseBytes(5000));
  }
};

TEST(PackCli, OfflineThenInspect) {
  Files f;
  PackRun r = pack({L"offline", L"--stub", f.stub, L"--zip", f.zip, L"--exe-name", L"Korvan.exe",
                L"--default-dir", L"D:\\Korvan", L"-o", f.out});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_FALSE(test::exists(f.out + L".partial"));
  InstallerFooter footer;
  ASSERT_TRUE(readFooter(f.out, &footer));
  EXPECT_EQ(footer.zipOffset, 13u);
  EXPECT_EQ(footer.zipSize, 5002u);

  r = pack({L"inspect", f.out});
  ASSERT_EQ(r.code, 0) << r.err;
  for (const char* line : {"kind:           offline (0)", "zipOffset:      13", "zipSize:        5002",
                           "exeName:        Korvan.exe", "defaultDir:     D:\\Korvan", "signed:         no"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

TEST(PackCli, OnlineMeasuresLocalArchives) {
  Files f;
  PackRun r = pack({L"online", L"--stub", f.stub, L"--main-url", L"https://cdn.example.com/m.zip",
                L"--main-zip", f.zip, L"--sound-url", L"http://cdn.example.com/s.zip",
                L"--sound-size", L"375390208", L"-o", f.out});
  ASSERT_EQ(r.code, 0) << r.err;
  InstallerFooter footer;
  ASSERT_TRUE(readFooter(f.out, &footer));
  EXPECT_EQ(footer.kind, 1u);
  EXPECT_EQ(footer.mainSizeBytes, 5002u);
  EXPECT_EQ(footer.soundSizeBytes, 375390208u);
  EXPECT_EQ(footerText(footer.soundUrl), L"http://cdn.example.com/s.zip");
}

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

TEST(PackCli, RefusesBadInput) {
  Files f;
  const std::wstring missing = f.dir.file("missing.zip");
  const std::wstring badOut = f.dir.file("no-folder") + kPathSeparator + L"x.exe";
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
      {"unwritable output", {L"offline", L"--stub", f.stub, L"--zip", f.zip, L"-o", badOut}, 1, "não foi possível criar"},
      {"inspect a bare stub", {L"inspect", f.stub}, 1, "has no installer footer"},
      {"inspect a missing file", {L"inspect", missing}, 1, "cannot open"},
  };
  for (const auto& c : cases) {
    const PackRun r = pack(c.args);
    EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
  }
  EXPECT_EQ(test::readBytes(f.stub), "MZ stub bytes") << "inputs are never harmed";
  EXPECT_FALSE(test::exists(f.out));
}

TEST(PackCli, FailureKeepsAnOlderPackage) {
  Files f;
  test::writeBytes(f.out, "previous release");
  const PackRun r = pack({L"offline", L"--stub", f.stub, L"--zip", f.dir.file("missing.zip"), L"-o", f.out});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(test::readBytes(f.out), "previous release");
}

TEST(PackCli, HelpOnEachCommand) {
  for (const wchar_t* cmd : {L"offline", L"online", L"inspect"}) {
    const PackRun r = pack({cmd, L"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find(std::string("korvan-pack ") + wideToUtf8(cmd)), std::string::npos);
  }
}

}  // namespace
}  // namespace korvan
