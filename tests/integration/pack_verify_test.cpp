// korvan-pack verify against real packages: composed by the package code,
// damaged on purpose, served by a loopback server.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/http/http_test_trust.h"
#include "core/package/installer_footer.h"
#include "core/os/text.h"
#include "core/zip/seal.h"
#include "core/zip/zip_reader.h"
#include "pack_cli.h"
#include "package_writer.h"
#include "tests/support/nginx_server.h"
#include "tests/support/pack_run.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"
#include "tests/support/zip_fixture.h"

namespace korvan {
namespace {

using test::ZipEntry;
using namespace std::string_literals;

using test::pack;
using test::PackRun;

// A PE header with an empty security directory, enough for the signature
// lookup; `dirAt` is where that directory's offset and size sit.
constexpr size_t kPeDirAt = 0x80 + 24 + 112 + 4 * 8;
// Returns 1024 bytes that pass for a PE32+ image. "MZ" sits at the start, the header offset 0x80
// is stored at 0x3C, "PE\0\0" is at 0x80, and the optional-header magic 0x20B follows 24 bytes
// later, after the 4-byte signature and the 20-byte file header. Every other byte stays zero, so
// the security directory at kPeDirAt reads as offset 0 and size 0: there is no certificate table
// until sign() writes one.
std::string fakePe() {
  std::string b(1024, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  const uint32_t peOff = 0x80;
  std::memcpy(&b[0x3C], &peOff, 4);
  std::memcpy(&b[peOff], "PE\0\0", 4);
  const uint16_t magic = 0x20B;
  std::memcpy(&b[peOff + 24], &magic, 2);
  return b;
}

// Owns everything one test builds: a temporary folder, a loopback server and the unsigned stub
// that packages are composed from. Each builder names its output from the shared counter made
// (z0.zip, p1.exe, s2.zip, …), so builder outputs never overwrite one another. stub is initialised
// from dir, so dir must stay declared before it.
struct Packages {
  test::TempDir dir;
  test::TestServer server;
  std::wstring stub = dir.file("KorvanSetup.exe");
  int made = 0;

  // Writes the fake PE to the stub path before any package is composed from it.
  Packages() { test::writeBytes(stub, fakePe()); }

  // A failed write is only recorded by EXPECT_TRUE. The path is returned either way, so the row
  // that uses it still runs and reports.
  std::wstring zip(const std::vector<ZipEntry>& entries) {
    const std::wstring path = dir.file("z" + std::to_string(made++) + ".zip");
    EXPECT_TRUE(test::writeZip(path, entries));
    return path;
  }
  // Writes the bytes exactly as given, with no zip building. Used for archives the fixture writer
  // would not make: a bare end record, or a copy of a sealed archive about to be patched.
  std::wstring zipBytes(const std::string& bytes) {
    const std::wstring path = dir.file("z" + std::to_string(made++) + ".zip");
    test::writeBytes(path, bytes);
    return path;
  }
  // Composed by the package code itself: the command line would refuse
  // some of these archives.
  std::wstring offline(const std::wstring& zipPath, const std::wstring& exeName = {},
                       const std::wstring& defaultDir = {}) {
    const std::wstring out = dir.file("p" + std::to_string(made++) + ".exe");
    Failure err;
    // A failure is recorded but the path is still returned, so the row runs against whatever was
    // written.
    EXPECT_TRUE(buildOfflineInstaller(stub, zipPath, out, exeName, defaultDir, &err)) << wideToUtf8(err.text());
    return out;
  }
  // Composed from another stub, as a publisher who signed the stub first.
  std::wstring offlineFrom(const std::wstring& fromStub, const std::wstring& zipPath) {
    // Like offline() but from a stub the caller gives. With the signed stub, the footer lands
    // after that stub's certificate table at byte 1024, which is the case the
    // appended-after-signing row expects verify to report.
    const std::wstring out = dir.file("p" + std::to_string(made++) + ".exe");
    Failure err;
    EXPECT_TRUE(buildOfflineInstaller(fromStub, zipPath, out, L"", L"", &err))
        << wideToUtf8(err.text());
    return out;
  }
  // A sealed copy, made by korvan-pack seal.
  std::wstring sealed(const std::wstring& zipPath) {
    const std::wstring out = dir.file("s" + std::to_string(made++) + ".zip");
    // Runs the command-line tool's seal subcommand into s<n>.zip. An exit code other than 0 fails
    // the test and prints the tool's output.
    const test::PackRun r = pack({L"seal", zipPath, L"-o", out});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    return out;
  }
  std::wstring online(const std::wstring& mainUrl, uint64_t mainSize, const std::wstring& soundUrl = {},
                      uint64_t soundSize = 0) {
    const std::wstring out = dir.file("p" + std::to_string(made++) + ".exe");
    Failure err;
    // The footer gets the main URL and size, plus the sound URL and size when given. A soundSize
    // with an empty soundUrl is passed through as is, and one row relies on that.
    EXPECT_TRUE(buildOnlineInstaller(stub, out, L"", L"", mainUrl, mainSize, soundUrl, soundSize, &err))
        << wideToUtf8(err.text());
    return out;
  }
  // URLs on this fixture's loopback server, the ones online packages are built against.
  std::wstring url(const std::string& path) const { return server.wideUrl(path); }
};

// The archive's bytes as served; routes and sizes are taken from the file itself.
std::string zipOf(const std::wstring& path) { return test::readBytes(path); }

// Authenticode as far as the reader cares: a certificate table after the
// footer, named by the PE header's security directory.
std::wstring sign(const std::wstring& package) {
  // Rewrites the package in place and returns its path, so calls nest as in
  // sign(p.offline(goodZip)).
  std::string b = test::readBytes(package);
  // Pads with zeros to a multiple of 8, where the table then begins. A 1029-byte package gets 3
  // zeros and a table at 1032. The 1024-byte fake stub needs none, so its table starts at byte
  // 1024.
  b.append((8 - b.size() % 8) % 8, '\0');
  const uint32_t at = static_cast<uint32_t>(b.size()), size = 1500;
  // The security directory holds the table's offset, then its size 4 bytes later.
  std::memcpy(&b[kPeDirAt], &at, 4);
  std::memcpy(&b[kPeDirAt + 4], &size, 4);
  // The table's content is 1500 filler bytes; only its place and size are set here.
  b += std::string(size, '\x30');
  test::writeBytes(package, b);
  return package;
}

// Reads the file, lets change edit the bytes, writes them back over the same file and returns the
// path, so a builder's result can be damaged inline. An ASSERT inside change ends only that
// lambda, and the bytes are still written.
std::wstring patched(const std::wstring& path, const std::function<void(std::string&)>& change) {
  std::string b = test::readBytes(path);
  change(b);
  test::writeBytes(path, b);
  return path;
}

// The footer is the last kFooterSize bytes. Rows patch single fields at fixed offsets from here
// (4, 8, 24 and 152).
size_t footerAt(const std::string& b) { return b.size() - kFooterSize; }

// What a URL names for the archive: its central directory's SHA-256.
Sha256Digest directoryDigest(const std::wstring& zipPath) {
  // Reads the seal state from the archive on disk. Its directory digest is what sealedUrl puts
  // into a URL, so passing another archive's digest makes the URL name the wrong directory.
  ArchiveSealState state;
  EXPECT_TRUE(readArchiveSeal(ZipSource(zipPath), &state));
  return state.directory;
}

// Each file entry's seal field in a sealed archive's directory.
std::vector<size_t> sealFields(const std::string& b) {
  // The pattern is a std::string literal (the s suffix), so its embedded zero byte takes part in
  // the search; a plain C string would end there.
  std::vector<size_t> at;
  // Searching again from i + 1 lists every occurrence in file order. The rows take [0] as
  // Launcher.exe's field and [1] as data/big.txt's.
  for (size_t i = b.find("KV\x21\x00\x01"s); i != std::string::npos; i = b.find("KV\x21\x00\x01"s, i + 1))
    at.push_back(i);
  return at;
}

// Builds each kind of package once, then runs verify --json on each row. For each row it compares
// the exit code, the error and warning findings, the ok lines and the seal states.
TEST(PackVerify, TableOfPackages) {
  Packages p;
  const std::string launcher = test::noiseBytes(20000, 3);
  // The third field marks an entry as stored, as the stored launcher below shows. The folder entry
  // data/ gets no seal field once sealed, as the count of three fields confirms.
  const std::vector<ZipEntry> good = {{"Launcher.exe", launcher},
                                      {"data/", ""},
                                      {"data/big.txt", std::string(300000, 'k')},
                                      {"readme.txt", "hello", true}};
  const std::wstring goodZip = p.zip(good);
  const std::string goodBytes = zipOf(goodZip);
  // Every entry sits under Korvan/. Rows expect a launcher-not-at-root error plus a one-folder
  // warning, unless the footer names Korvan\Launcher.exe.
  const std::wstring topZip = p.zip({{"Korvan/Launcher.exe", launcher}, {"Korvan/data/a.txt", "a"}});
  const std::wstring soundZip = p.zip({{"Sound/a.ogg", test::noiseBytes(4000, 9)}});
  // A stored launcher with one of its bytes changed: the CRC no longer fits.
  const std::wstring crcZip = patched(p.zip({{"Launcher.exe", launcher, true}}), [&](std::string& b) {
    // The entry is stored, so the launcher's bytes appear verbatim. Its first 64 bytes locate
    // them, and the byte 1000 bytes in is flipped while the header's CRC stays as it was.
    const size_t at = b.find(launcher.substr(0, 64));
    ASSERT_NE(at, std::string::npos);
    b[at + 1000] ^= 0x55;
  });
  const std::wstring hostileZip = p.zip({{"Launcher.exe", launcher}, {"../evil.txt", "x"}});
  // The second central-directory entry points at the first one's data.
  const std::wstring overlapZip =
      patched(p.zip({{"Launcher.exe", "same bytes", true}, {"other.exe", "same bytes", true}}), [](std::string& b) {
        // Offset 42 in a central directory header holds the offset of that entry's local header.
        // Zeroing the second entry's value points it at offset 0, the first entry's local header.
        // Both entries hold the same bytes, so size and CRC agree, and the overlap is the fault
        // left to find.
        const size_t first = b.find("PK\x01\x02");
        const size_t second = b.find("PK\x01\x02", first + 4);
        ASSERT_NE(second, std::string::npos);
        std::memset(&b[second + 42], 0, 4);
      });
  // Names Windows refuses or folds, judged alike on every host.
  auto withLauncher = [&](const std::string& name) { return p.zip({{"Launcher.exe", launcher}, {name, "x"}}); };
  const std::wstring casePairZip =
      p.zip({{"Launcher.exe", launcher}, {"Data/A.txt", "first"}, {"data/a.txt", "second"}});
  // A name of `units` characters, in folders of a legal length.
  auto longName = [](size_t units) {
    std::string name;
    while (name.size() + 5 < units) name += "deep/";
    return name + std::string(units - name.size(), 'x');
  };
  // Under C:\Korvan\ (10 characters): 260 with its terminator, and 261.
  const std::wstring longZip = withLauncher(longName(249));
  const std::wstring tooLongZip = withLauncher(longName(250));
  // An end-of-central-directory record and nothing else: its 4-byte signature and 18 zero bytes,
  // 22 bytes in all, listing no entries.
  const std::wstring emptyZip = p.zipBytes(std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  // A folder entry alone, so the archive holds no file.
  const std::wstring foldersZip = p.zip({{"Korvan/", ""}});

  // The routes differ in what the stream check looks at: a strong ETag, no ranges, a weak ETag
  // only, no validator at all, and Last-Modified alone for top.zip.
  p.server.route("/good.zip", {.body = goodBytes, .headers = {{"ETag", "\"v1\""}}});
  p.server.route("/plain.zip", {.body = goodBytes, .servesRanges = false});
  p.server.route("/weak.zip", {.body = goodBytes, .headers = {{"ETag", "W/\"w1\""}}});
  p.server.route("/novalidator.zip", {.body = goodBytes});
  p.server.route("/top.zip", {.body = zipOf(topZip), .headers = {{"Last-Modified", "Wed, 21 Oct 2015 07:28:00 GMT"}}});
  p.server.route("/sound.zip", {.body = zipOf(soundZip), .headers = {{"ETag", "\"s1\""}}});
  // Servers whose answers vary from one request to the next: the probe,
  // then the installer's tail request, then a later range with If-Range.
  const auto varying = [&](const std::string& path, const std::function<void(test::Route::Faults&)>& set) {
    // Starts from the good route with a strong ETag and lets set switch on faults. Assigning
    // Faults first gives *route.faults an object to write into.
    test::Route route{.body = goodBytes, .headers = {{"ETag", "\"v1\""}}};
    route.faults = test::Route::Faults{};
    set(*route.faults);
    p.server.route(path, route);
  };
  using Later = test::Route::Faults::Later;
  // A fresh ETag per connection, so the validator from one request does not hold for the next.
  varying("/perrequest.zip", [](auto& f) { f.etagPerConnection = true; });
  // laterFrom counts requests in the order the comment above gives. From the third request (the
  // If-Range range) the answer is the whole file or a shifted range; from the second (the tail) it
  // is multipart. These match the texts the rows expect.
  varying("/laterwhole.zip", [](auto& f) { f.laterFrom = 3, f.later = Later::Whole; });
  varying("/multipart.zip", [](auto& f) { f.laterFrom = 2, f.later = Later::Multipart; });
  varying("/shifted.zip", [](auto& f) { f.laterFrom = 3, f.later = Later::Shifted; });
  p.server.route("/gzip.zip", {.body = goodBytes, .headers = {{"ETag", "\"v1\""}, {"Content-Encoding", "gzip"}}});
  const uint64_t goodSize = goodBytes.size();
  // The later range asks for the single middle byte, and the shifted route answers with the byte
  // after it. With 1000 bytes, 500-500 is asked for and 501-501 is answered.
  const std::string middle = std::to_string(goodSize / 2), nextByte = std::to_string(goodSize / 2 + 1);
  const uint64_t topSize = zipOf(topZip).size();
  const uint64_t soundSize = zipOf(soundZip).size();

  // Sealed archives, and ones changed after sealing.
  const std::wstring sealedZip = p.sealed(goodZip);
  const std::string sealedBytes = zipOf(sealedZip);
  const Sha256Digest sealedDigest = directoryDigest(sealedZip);
  const std::string sealedHex = sha256Hex(sealedDigest);
  ASSERT_EQ(sealFields(sealedBytes).size(), 3u);  // the three files, not the folder
  // An entry's digest changed and the URL made to name the changed
  // directory: only the entry's own bytes tell.
  const std::wstring forgedZip = patched(p.zipBytes(sealedBytes), [](std::string& b) { b[sealFields(b)[0] + 5] ^= 1; });
  // One entry's field no longer ours: that entry carries no digest.
  const std::wstring partZip = patched(p.zipBytes(sealedBytes), [](std::string& b) { b[sealFields(b)[1] + 1] = 'W'; });
  // A directory larger than the installer's first request (256 KiB): read
  // by a second range.
  std::vector<ZipEntry> many{{"Launcher.exe", launcher}};
  // Each name is 130 to 133 bytes, and a central header adds 46 fixed bytes. So 1500 entries come
  // to over 264,000 bytes even before their seal fields, past the 262,144 of the first request.
  for (int i = 0; i < 1500; ++i)
    many.push_back({"data/" + std::string(120, 'n') + std::to_string(i) + ".txt", std::to_string(i)});
  const std::wstring manyZip = p.sealed(p.zip(many));
  const std::string manyBytes = zipOf(manyZip);
  p.server.route("/sealed.zip", {.body = sealedBytes, .headers = {{"ETag", "\"s1\""}}});
  p.server.route("/sealedplain.zip", {.body = sealedBytes, .servesRanges = false});
  p.server.route("/forged.zip", {.body = zipOf(forgedZip), .headers = {{"ETag", "\"f1\""}}});
  p.server.route("/part.zip", {.body = zipOf(partZip), .headers = {{"ETag", "\"p1\""}}});
  p.server.route("/many.zip", {.body = manyBytes, .headers = {{"ETag", "\"m1\""}}});
  // Builds a URL carrying a digest. Rows pass the archive's own digest, another archive's, or one
  // read from a damaged copy.
  const auto sealedAt = [&](const std::string& path, const Sha256Digest& digest) {
    return sealedUrl(p.url(path), digest);
  };
  const uint64_t sealedSize = sealedBytes.size();
  // Exact texts the rows search for; the unsealed warning also appears in the text-form test
  // below.
  const std::string unsealed =
      "not sealed: anyone who can change the files on the server can change what players install; seal "
      "the archive with korvan-pack seal";
  const std::string sealedOk = "sealed: the archive at the URL matches the package";

  // Signed before the footer was appended: composed from a signed stub, or
  // the footer put inside a signed package's certificate table.
  const std::wstring signedStub = p.dir.file("signed-stub.exe");
  // The fake PE signed: at 1024 bytes it needs no padding, so its table starts at byte 1024, the
  // offset the appended-footer row names.
  test::writeBytes(signedStub, fakePe());
  sign(signedStub);
  const std::wstring unsignedOffline = p.offline(goodZip);
  // A signed offline package gets a second footer, copied from its unsigned twin, appended after
  // the table, and the directory's size grows by kFooterSize to cover it. The table starts where
  // sign padded the unsigned size to, (size + 7) / 8 * 8, so 5001 becomes 5008, as the row's
  // message computes.
  const std::wstring footerInTable = patched(sign(p.offline(goodZip)), [&](std::string& b) {
    const std::string unsignedBytes = zipOf(unsignedOffline);
    b += unsignedBytes.substr(unsignedBytes.size() - kFooterSize);
    uint32_t size = 0;
    std::memcpy(&size, &b[kPeDirAt + 4], 4);
    size += kFooterSize;
    std::memcpy(&b[kPeDirAt + 4], &size, 4);
  });

  // Exactly 4 GiB: a sparse file ending in an online footer.
  const std::wstring huge = p.dir.file("huge.exe");
  {
    InstallerFooter f;
    // Kind 1 with a URL and a main size of 1 makes an online footer.
    f.kind = 1;
    setFooterText(f.mainUrl, L"https://cdn.example.com/Korvan.zip");
    f.mainSizeBytes = 1;
    const FooterBytes bytes = encodeFooter(f);
    test::writeBytes(huge, fakePe());
    // The file is grown to 4 GiB minus the footer, so the appended footer ends at exactly
    // 4,294,967,296 bytes.
    std::filesystem::resize_file(test::fsPath(huge), (4ull << 30) - kFooterSize);
    std::ofstream(test::fsPath(huge), std::ios::binary | std::ios::app)
        .write(reinterpret_cast<const char*>(bytes.data()), kFooterSize);
  }

  int closedPort = 0;
  {
    // A server started and destroyed in this scope leaves a port that was just closed, which gives
    // the connection-refused row its URL.
    test::TestServer gone;
    closedPort = gone.port();
  }
  const std::wstring refused = L"http://127.0.0.1:" + std::to_wstring(closedPort) + L"/good.zip";

  struct Row {
    const char* name;
    std::wstring package;
    std::vector<std::wstring> flags;
    // Expected exit code of verify; the JSON's ok must be true exactly when this is 0.
    int code;
    std::vector<std::string> errors;    // one error finding contains each
    std::vector<std::string> warnings;  // likewise for warnings
    std::vector<std::string> oks = {};  // lines that must be there too (not counted)
    std::string seals = {};             // "check=state ..." as --json lists them, when given
  };
  // Each row's package is built while the array is initialised, before any verify runs.
  const Row rows[] = {
      {"good offline", p.offline(goodZip), {}, 0, {}, {}},
      {"good online", p.online(p.url("/good.zip"), goodSize), {}, 0, {}, {unsealed}, {}, "main archive=not sealed"},
      {"good online with a sound archive, both downloaded and checked",
       p.online(p.url("/good.zip"), goodSize, p.url("/sound.zip"), soundSize), {L"--download"}, 0, {},
       {"main archive: " + unsealed, "sound archive: " + unsealed}},
      {"signed offline", sign(p.offline(goodZip)), {}, 0, {}, {},
       {"signature: the footer lies inside the signed bytes (before the certificate table at byte",
        "archive: not sealed: the package's own signature covers the embedded archive"},
       "archive=not sealed"},
      {"a footer appended after signing: composed from a signed stub", p.offlineFrom(signedStub, goodZip), {}, 1,
       {"signature: the footer was appended after signing, after the certificate table at byte 1024: the "
        "signature does not cover it and no longer verifies: compose the package from an unsigned stub, then "
        "sign the package"},
       {}},
      {"a footer appended inside the certificate table", footerInTable, {}, 1,
       {"signature: the footer was appended after signing, inside the certificate table at byte " +
        std::to_string((zipOf(unsignedOffline).size() + 7) / 8 * 8) +
        ": the signature does not cover it, and Windows rejects such a signature where the certificate padding "
        "check is on"},
       {}, {}, "archive=not sealed"},
      {"sealed offline", p.offline(sealedZip), {}, 0, {}, {}, {"archive: sealed: every entry matches its SHA-256"},
       "archive=sealed"},
      {"offline, an entry that does not match its SHA-256", p.offline(forgedZip), {}, 1,
       {"archive: entry 'Launcher.exe' does not match its SHA-256: installs refuse it"}, {}, {}, "archive=mismatch"},
      {"offline, sealed in part", p.offline(partZip), {}, 1,
       {"archive: sealed in part: entry 'data/big.txt' carries no SHA-256, so installs refuse it"}, {}},
      {"sealed online, the archive on the server matches", p.online(sealedAt("/sealed.zip", sealedDigest), sealedSize),
       {}, 0, {}, {}, {"main archive: " + sealedOk}, "main archive=sealed"},
      {"sealed online, downloaded: every entry checked", p.online(sealedAt("/sealed.zip", sealedDigest), sealedSize),
       {L"--download"}, 0, {}, {}, {"main archive: " + sealedOk + " (and every entry its SHA-256)"}},
      {"sealed online, a directory past the first 256 KiB", p.online(sealedAt("/many.zip", directoryDigest(manyZip)),
       manyBytes.size()), {}, 0, {}, {}, {"main archive: " + sealedOk}},
      {"sealed online, an unsealed archive on the server", p.online(sealedAt("/good.zip", sealedDigest), goodSize),
       {}, 1,
       {"main archive: the archive at the URL does not match the seal: its central directory's SHA-256 is " +
        sha256Hex(directoryDigest(goodZip)) + " where the URL names " + sealedHex +
        "; installs refuse it before writing anything"},
       {}, {}, "main archive=mismatch"},
      {"sealed online, an entry changed with the directory made to match, seen by its bytes",
       p.online(sealedAt("/forged.zip", directoryDigest(forgedZip)), sealedSize), {L"--download"}, 1,
       {"main archive: the archive at the URL does not match the seal: entry 'Launcher.exe' does not match its "
        "SHA-256; installs refuse it"},
       {}},
      {"sealed online, an entry without its SHA-256", p.online(sealedAt("/part.zip", directoryDigest(partZip)), sealedSize),
       {}, 1,
       {"main archive: the archive at the URL does not match the seal: entry 'data/big.txt' carries no SHA-256"},
       {}},
      {"sealed online, a server without ranges", p.online(sealedAt("/sealedplain.zip", sealedDigest), sealedSize), {},
       0, {},
       {"does not answer ranges", "no validator", "installs do not stream",
        "main archive: sealed, but not compared: the server does not answer ranges"},
       {}, "main archive=not compared"},
      {"sealed online without ranges, downloaded", p.online(sealedAt("/sealedplain.zip", sealedDigest), sealedSize),
       {L"--download"}, 0, {}, {"does not answer ranges", "no validator", "installs do not stream"},
       {"main archive: " + sealedOk}},
      {"sealed online, not fetched", p.online(sealedAt("/sealed.zip", sealedDigest), sealedSize), {L"--no-network"},
       0, {}, {}, {"main archive: sealed: the URL names " + sealedHex + ", the SHA-256 of the archive's central "
                   "directory (not compared: --no-network)"},
       "main archive=not compared"},
      {"a fragment with bad hex", p.online(p.url("/sealed.zip") + L"#sha256=" + std::wstring(64, L'A'), sealedSize),
       {L"--no-network"}, 1, {"main archive: the URL's #sha256= is not followed by 64 lowercase hexadecimal digits"},
       {}, {}, "main archive=malformed"},
      {"launcher missing", p.offline(goodZip, L"Korvan.exe"), {}, 1, {"launcher 'Korvan.exe' is not at the archive's root"}, {}},
      {"everything under one folder", p.offline(topZip), {}, 1, {"launcher 'Launcher.exe' is not"}, {"one folder 'Korvan/'"}},
      {"one folder, the launcher named through it", p.offline(topZip, L"Korvan\\Launcher.exe"), {}, 0, {}, {"one folder"}},
      {"bad CRC", p.offline(crcZip), {}, 1, {"entry 'Launcher.exe' does not decompress or fails its CRC check"}, {}},
      {"hostile entry name", p.offline(hostileZip), {}, 1, {"entry '../evil.txt' has a name the installer refuses"}, {}},
      {"the installer's own lock file's name", p.offline(withLauncher(".korvan-install.lock")), {}, 1,
       {"entry '.korvan-install.lock' has a name the installer refuses"}, {}},
      {"a device name", p.offline(withLauncher("aux.txt")), {}, 1,
       {"entry 'aux.txt' names a Windows device"}, {}},
      {"a device name in a folder, without extension", p.offline(withLauncher("data/COM1")), {}, 1,
       {"entry 'data/COM1' names a Windows device"}, {}},
      {"an alternate data stream", p.offline(withLauncher("a.txt:stream")), {}, 1,
       {"entry 'a.txt:stream' holds a character Windows refuses"}, {}},
      {"a name ending in a dot", p.offline(withLauncher("name.")), {}, 1,
       {"entry 'name.' has a part ending in a dot or a space"}, {}},
      {"a folder ending in a space", p.offline(withLauncher("name /a.txt")), {}, 1,
       {"entry 'name /a.txt' has a part ending in a dot or a space"}, {}},
      {"names equal but for case", p.offline(casePairZip), {}, 0, {},
       {"entries 'Data/A.txt' and 'data/a.txt' are one file on Windows"}},
      {"the longest path just fits the default folder", p.offline(longZip), {}, 0, {}, {}},
      {"a path of 260 characters under the default folder", p.offline(tooLongZip), {}, 0, {},
       {"is 260 characters under the default folder"}},
      {"a path past 260 characters under the footer's folder", p.offline(longZip, L"", L"D:\\Jogos\\Korvan\\"), {},
       0, {}, {"is 265 characters under the default folder"}},
      {"overlapping entries", p.offline(overlapZip), {}, 1, {"zip reader refuses it"}, {}},
      {"empty archive", p.offline(emptyZip), {}, 1, {"holds no file|zip reader refuses it"}, {}},
      {"archive of folders only", p.offline(foldersZip), {}, 1, {"holds no file|zip reader refuses it"}, {}},
      {"size mismatch on the server", p.online(p.url("/good.zip"), goodSize + 1), {}, 1,
       {"the server has " + std::to_string(goodSize) + " bytes, the footer says " + std::to_string(goodSize + 1)},
       {unsealed}},
      {"size mismatch not seen without the network", p.online(p.url("/good.zip"), goodSize + 1), {L"--no-network"}, 0,
       {}, {unsealed}},
      {"404", p.online(p.url("/missing.zip"), 10), {}, 1,
       {"HTTP 404 at " + p.server.url("/missing.zip") + "; cause: HTTP status 404"}, {unsealed}},
      {"nothing listens: the cause beneath the installer's text", p.online(refused, 10), {}, 1,
       {"the installer's request fails: the HTTP request failed; cause: connection refused ("}, {unsealed}},
      {"sound archive 404", p.online(p.url("/good.zip"), goodSize, p.url("/nosound.zip"), 5), {}, 1, {"HTTP 404"},
       {"main archive: " + unsealed, "sound archive: " + unsealed}},
      {"server without ranges or validator", p.online(p.url("/plain.zip"), goodSize), {}, 0, {},
       {unsealed, "does not answer ranges", "no validator",
        "main archive: installs do not stream (the range request was not answered with 206): they download the "
        "whole archive to a temporary file first"}},
      {"ranges but a weak ETag alone", p.online(p.url("/weak.zip"), goodSize), {}, 0, {},
       {unsealed, "installs do not stream (only a weak ETag and no Last-Modified)"}},
      {"ranges without a validator", p.online(p.url("/novalidator.zip"), goodSize), {}, 0, {},
       {unsealed, "no validator", "installs do not stream (no ETag or Last-Modified)"}},
      // WinHTTP keeps its connection between requests, where the validator
      // stays: there the later range is answered whole.
      {"a validator per request", p.online(p.url("/perrequest.zip"), goodSize), {}, 0, {},
       {unsealed, "installs do not stream (the validator differs between requests (\"v1\", then \"v2\"), as from servers "
        "behind a balancer that disagree)|installs do not stream (a later range with If-Range was answered with "
        "200 (the whole file))"}},
      {"a 206 to the first ranges, then 200", p.online(p.url("/laterwhole.zip"), goodSize), {}, 0, {},
       {unsealed, "installs do not stream (a later range with If-Range was answered with 200 (the whole file))"}},
      {"multipart answers", p.online(p.url("/multipart.zip"), goodSize), {}, 0, {},
       {unsealed, "installs do not stream (the request for the archive's last bytes was answered as multipart)"}},
      {"a Content-Range shifted by one", p.online(p.url("/shifted.zip"), goodSize), {}, 0, {},
       {unsealed, "installs do not stream (a 206 names other bytes than asked (bytes " + nextByte + "-" + nextByte + " for " +
        middle + "-" + middle + "))"}},
      {"a server that compresses the archive", p.online(p.url("/gzip.zip"), goodSize), {}, 1,
       {"the server compresses the archive (Content-Encoding: gzip) though the installer asks for identity: "
        "installs fail"},
       {unsealed}},
      {"downloaded archive under one folder", p.online(p.url("/top.zip"), topSize), {L"--download"}, 1,
       {"launcher 'Launcher.exe' is not"}, {unsealed, "one folder"}},
      {"truncated package", patched(p.offline(goodZip), [](std::string& b) { b.resize(b.size() / 2); }), {}, 1,
       {"no installer footer"}, {}},
      {"archive cut short, footer kept",
       patched(p.offline(goodZip), [](std::string& b) { b.erase(footerAt(b) - 4000, 4000); }), {}, 1,
       {"runs past the footer"}, {}},
      {"unknown kind", patched(p.offline(goodZip), [](std::string& b) { b[footerAt(b) + 4] = 5; }), {}, 1,
       {"kind 5 is neither offline (0) nor online (1)"}, {}},
      {"launcher name without terminator",
       patched(p.offline(goodZip), [](std::string& b) { std::memset(&b[footerAt(b) + 24], 'A', 128); }), {}, 1,
       {"exeName has no terminator", "is not at the archive's root"}, {}},
      {"a text field ending in its last unit",
       patched(p.offline(goodZip), [](std::string& b) { std::memset(&b[footerAt(b) + 152], 'A', 518); }), {}, 0,
       {}, {"is 272 characters under the default folder"}},
      {"malformed url in the footer", p.online(L"https://cdn example.com/Korvan.zip", 5), {L"--no-network"}, 1,
       {"contains a space"}, {}},
      {"IPv6 literal of eight groups", p.online(L"https://[1:2:3:4:5:6:7:8]:8443/k.zip", 5), {L"--no-network"}, 0,
       {}, {unsealed}},
      {"IPv6 literal of nine groups", p.online(L"https://[1:2:3:4:5:6:7:8:9]/k.zip", 5), {L"--no-network"}, 1,
       {"has a bad IPv6 literal"}, {}},
      {"IPv6 literal of eight groups and a gap", p.online(L"https://[1::3:4:5:6:7:8:9]/k.zip", 5),
       {L"--no-network"}, 1, {"has a bad IPv6 literal"}, {}},
      {"main size 0", p.online(p.url("/good.zip"), 0), {L"--no-network"}, 0, {},
       {unsealed, "main archive: its size in the footer is 0"}},
      {"sound size without a sound URL", p.online(p.url("/good.zip"), goodSize, L"", 5), {L"--no-network"}, 0, {},
       {unsealed, "soundSizeBytes is set but there is no soundUrl"}},
      {"online package with a zip offset",
       patched(p.online(p.url("/good.zip"), goodSize), [](std::string& b) { b[footerAt(b) + 8] = 1; }),
       {L"--no-network"}, 0, {}, {unsealed, "an online package with zipOffset/zipSize set"}},
      {"4 GiB", huge, {L"--no-network"}, 1, {"Windows does not start an executable of 4 GiB or more"}, {unsealed}},
  };
  for (const auto& row : rows) {
    // Always --json, then the row's own flags (--download or --no-network).
    std::vector<std::wstring> args{L"verify", row.package, L"--json"};
    args.insert(args.end(), row.flags.begin(), row.flags.end());
    const PackRun r = pack(args);
    EXPECT_EQ(r.code, row.code) << row.name << "\n" << r.out << r.err;
    nlohmann::json doc;
    // Output that is not JSON fails the row and skips its other checks; the loop goes on to the
    // next row.
    try {
      doc = nlohmann::json::parse(r.out);
    } catch (const std::exception& e) {
      ADD_FAILURE() << row.name << ": not JSON: " << e.what() << "\n" << r.out;
      continue;
    }
    EXPECT_EQ(doc["ok"], row.code == 0) << row.name;
    // Error and warning findings are gathered as "check: reason", and their count must match
    // exactly, so any finding a row does not list fails it. Ok lines are only searched for, not
    // counted.
    for (const auto& [level, expected] : {std::pair{"error", &row.errors}, {"warning", &row.warnings}}) {
      std::vector<std::string> seen;
      for (const auto& c : doc["checks"])
        if (c["level"] == level) seen.push_back(c["check"].get<std::string>() + ": " + c["reason"].get<std::string>());
      EXPECT_EQ(seen.size(), expected->size()) << row.name << " (" << level << "s)\n" << r.out;
      for (const auto& want : *expected) {
        // "a|b": either text (the reader may refuse before verify looks).
        bool found = false;
        // Splits want at each bar. For "holds no file|zip reader refuses it", the first pass tries
        // "holds no file" (bar 13). The next pass starts at 14 and takes the rest, then start
        // passes the size and the loop ends. A want with no bar is tried once, whole.
        for (size_t start = 0; start <= want.size() && !found;) {
          const size_t bar = std::min(want.find('|', start), want.size());
          const std::string alt = want.substr(start, bar - start);
          for (const auto& s : seen) found = found || s.find(alt) != std::string::npos;
          start = bar + 1;
        }
        EXPECT_TRUE(found) << row.name << ": no " << level << " with '" << want << "'\n" << r.out;
      }
    }
    for (const auto& want : row.oks) {
      bool found = false;
      for (const auto& c : doc["checks"])
        found = found || (c["level"] == "ok" &&
                          (c["check"].get<std::string>() + ": " + c["reason"].get<std::string>()).find(want) !=
                              std::string::npos);
      EXPECT_TRUE(found) << row.name << ": no ok line with '" << want << "'\n" << r.out;
    }
    // Every run must report a seals array and a signature entry, whether or not the row checks
    // them.
    ASSERT_TRUE(doc["seals"].is_array()) << row.name;
    ASSERT_TRUE(doc.contains("signature")) << row.name;
    if (!row.seals.empty()) {
      std::string seals;
      // Joins each seal as check=state with spaces, e.g. "main archive=mismatch", in the order the
      // JSON lists them.
      for (const auto& seal : doc["seals"]) {
        seals += (seals.empty() ? "" : " ") + seal["check"].get<std::string>() + "=" + seal["state"].get<std::string>();
        // A digest is the 64 digits or nothing.
        for (const char* key : {"urlSha256", "directorySha256"})
          EXPECT_TRUE(seal[key].is_null() || seal[key].get<std::string>().size() == 64) << row.name << "\n" << r.out;
      }
      EXPECT_EQ(seals, row.seals) << row.name << "\n" << r.out;
    }
  }
  // The fragment is the package's own: it never reaches the server.
  for (const auto& seen : p.server.seen())
    EXPECT_EQ(seen.target.find('#'), std::string::npos) << seen.target;
  // The last request any row makes is the --download of /top.zip, because every later row is
  // offline or runs with --no-network.
  EXPECT_EQ(p.server.seen().back().header("range"), "") << "a download asks for the whole file";
}

// Checks the text output for one streaming, unsealed online package: column layout, summary line,
// and exactly three requests. Then it checks one offline failure.
TEST(PackVerify, TextFormAndProbeRequest) {
  Packages p;
  const std::wstring zip = p.zip({{"Launcher.exe", "MZ"}});
  test::Route route;
  route.body = zipOf(zip);
  route.headers = {{"ETag", "\"1\""}};
  p.server.route("/k.zip", route);
  PackRun r = pack({L"verify", p.online(p.url("/k.zip"), route.body.size())});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("  ok      footer        online package"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  ok      main archive  installs stream (ranges, total, strong validator)\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("  warning main archive  not sealed: anyone who can change the files on the server can "
                       "change what players install; seal the archive with korvan-pack seal\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("PASS: 0 errors, 1 warning\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "") << "no progress when standard error is no terminal";
  // The first byte, then as an install asks: the last 256 KiB, and a later
  // range with If-Range.
  const auto seen = p.server.seen();
  ASSERT_EQ(seen.size(), 3u);
  // middle is the body size halved, so a 1001-byte body gives bytes=500-500. Only that third
  // request carries If-Range, with the route's ETag "1".
  const std::string middle = std::to_string(route.body.size() / 2);
  const std::pair<std::string, std::string> asked[] = {
      {"bytes=0-0", ""}, {"bytes=-262144", ""}, {"bytes=" + middle + "-" + middle, "\"1\""}};
  // Every request must be a GET with the launcher's user agent that asks for identity encoding.
  for (size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].method, "GET");
    EXPECT_EQ(seen[i].header("range"), asked[i].first) << i;
    EXPECT_EQ(seen[i].header("if-range"), asked[i].second) << i;
    EXPECT_EQ(seen[i].header("user-agent"), "KorvanLauncher/1.0");
    EXPECT_EQ(seen[i].header("accept-encoding"), "identity");
  }

  // The same archive composed with a launcher name it lacks must fail with one error and exit code
  // 1.
  r = pack({L"verify", p.offline(zip, L"Other.exe")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("  error   archive       launcher 'Other.exe'"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("FAIL: 1 error, 0 warnings"), std::string::npos) << r.out;
}

// Skipped without nginx. Both archives are sealed and served by nginx over HTTPS. No warnings,
// plus both ok lines for each archive, shows that streaming and the seal comparison work against a
// real server.
TEST(PackVerify, InstallsStreamFromARealServer) {
  if (!test::NginxServer::available()) GTEST_SKIP() << "no nginx";
  Packages p;
  // Sealed, so that no warning is expected: the directory is read by ranges
  // from nginx and compared with the URL's digest.
  const std::wstring mainZip = p.sealed(p.zip({{"Launcher.exe", test::noiseBytes(5000)}}));
  const std::wstring soundZip = p.sealed(p.zip({{"Sound/a.ogg", test::noiseBytes(3000, 4)}}));
  const std::string main = zipOf(mainZip), sound = zipOf(soundZip);
  test::TempDir served;
  test::writeBytes(served.path() / "main.zip", main);
  test::writeBytes(served.path() / "sound.zip", sound);
  test::NginxServer nginx(served.path());
  ASSERT_TRUE(nginx.running()) << nginx.error();
  // Trust is set just before the run and cleared right after it, before any assertion could end
  // the test with it still set.
  trustCaForTests(utf8ToWide(nginx.caFile().string()));
  const PackRun r = pack({L"verify",
                          p.online(sealedUrl(nginx.wideUrl("main.zip"), directoryDigest(mainZip)), main.size(),
                                   sealedUrl(nginx.wideUrl("sound.zip"), directoryDigest(soundZip)), sound.size()),
                          L"--json"});
  trustCaForTests({});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  // Parsing with exceptions off yields a discarded value on bad output, which the next line
  // checks.
  const nlohmann::json doc = nlohmann::json::parse(r.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << r.out;
  EXPECT_EQ(doc["warnings"], 0) << r.out;
  for (const char* check : {"main archive", "sound archive"}) {
    bool streams = false, sealed = false;
    for (const auto& c : doc["checks"]) {
      streams = streams || (c["check"] == check && c["level"] == "ok" &&
                            c["reason"] == "installs stream (ranges, total, strong validator)");
      sealed = sealed || (c["check"] == check && c["level"] == "ok" &&
                          c["reason"] == "sealed: the archive at the URL matches the package");
    }
    EXPECT_TRUE(streams) << check << "\n" << r.out;
    EXPECT_TRUE(sealed) << check << "\n" << r.out;
  }
}

TEST(PackVerify, Usage) {
  Packages p;
  const std::wstring pkg = p.offline(p.zip({{"Launcher.exe", "MZ"}}));
  struct Case {
    std::vector<std::wstring> args;
    int code;
    const char* message;
  };
  // Argument errors exit with 2 and explain on standard error. A package that cannot be opened is
  // a failed check instead: exit 1, reported on standard output.
  const Case cases[] = {
      {{L"verify"}, 2, "needs a PACKAGE"},
      {{L"verify", pkg, pkg}, 2, "takes one PACKAGE"},
      {{L"verify", pkg, L"--fast"}, 2, "unknown option '--fast'"},
      {{L"verify", pkg, L"--no-network", L"--download"}, 2, "not both"},
  };
  for (const auto& c : cases) {
    const PackRun r = pack(c.args);
    EXPECT_EQ(r.code, c.code) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  const PackRun r = pack({L"verify", p.dir.file("missing.exe")});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.out.find("cannot open"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace korvan
