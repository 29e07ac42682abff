/*
 * Turns a korvan-pack command line into one of five commands: offline, online, seal, inspect and
 * verify. runPackCliUtf8 and runPackCli first require every argument to survive a UTF-8 round
 * trip, then dispatch on the first argument. Each command reads its own "--name value" pairs
 * through parseOptions, checks the stub, archives, URLs and sizes, and writes through composeInto,
 * which builds into a fresh ".partial" file beside the output and renames it over the output only
 * when the build succeeded. Usage mistakes mostly exit with 2, and inputs or writes that fail exit
 * with 1.
 */
#include "pack_cli.h"

#include <cerrno>
#include <cwctype>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>

#include <nlohmann/json.hpp>

#include "core/os/file.h"
#include "core/package/package_facts.h"
#include "core/os/text.h"
#include "korvan_version.h"
#include "core/zip/seal.h"
#include "archive_seal.h"
#include "pack_checks.h"
#include "pack_verify.h"
#include "package_writer.h"

namespace korvan {

namespace {

// Printed for no arguments, for help, and after an unknown command.
constexpr const char* kUsage =
    "usage:\n"
    "  korvan-pack offline --stub STUB --zip GAME.zip [--exe-name NAME] [--default-dir DIR] -o OUT\n"
    "  korvan-pack online --stub STUB --main-url URL (--main-size N | --main-zip FILE)\n"
    "                     [--sound-url URL (--sound-size N | --sound-zip FILE)]\n"
    "                     [--exe-name NAME] [--default-dir DIR] -o OUT\n"
    "  korvan-pack seal IN.zip -o OUT.zip\n"
    "  korvan-pack inspect FILE [--json]\n"
    "  korvan-pack verify PACKAGE [--json] [--no-network | --download]\n"
    "  korvan-pack COMMAND --help\n"
    "  korvan-pack --version\n";

// The limits come from the footer's field sizes.
const std::string kOfflineHelp =
    "korvan-pack offline --stub STUB --zip GAME.zip [--exe-name NAME] [--default-dir DIR] -o OUT\n"
    "\n"
    "Composes an offline package: the stub, the game archive and the footer.\n"
    "  --stub STUB         the installer stub (KorvanSetup.exe, unsigned)\n"
    "  --zip GAME.zip      the game archive, embedded as it is (the package stays under 4 GiB)\n"
    "  --exe-name NAME     client program inside the install folder (default " +
    pack::u8(kDefaultLauncher) + "; " +
    std::to_string(pack::kMaxExeNameUnits) +
    " units at most)\n"
    "  --default-dir DIR   install folder proposed to the player (default " +
    pack::u8(kDefaultInstallDir) + "; " +
    std::to_string(pack::kMaxDefaultDirUnits) +
    " units at most)\n"
    "  -o, --output OUT    the package to write (replaced only when complete)\n"
    "Refuses an archive the installer cannot open or that holds no file.\n";

const std::string kOnlineHelp =
    "korvan-pack online --stub STUB --main-url URL (--main-size N | --main-zip FILE)\n"
    "                   [--sound-url URL (--sound-size N | --sound-zip FILE)]\n"
    "                   [--exe-name NAME] [--default-dir DIR] -o OUT\n"
    "\n"
    "Composes an online package: the stub and a footer naming the archives to download.\n"
    "  --main-url URL      http(s) address of the main client archive (" +
    std::to_string(pack::kMaxUrlUnits) +
    " units at most)\n"
    "  --main-size N       its size in bytes, or --main-zip FILE to measure a local copy\n"
    "  --sound-url URL     http(s) address of the optional sound archive\n"
    "  --sound-size N      its size in bytes, or --sound-zip FILE to measure a local copy\n"
    "  --stub, --exe-name, --default-dir, -o as for 'offline'\n"
    "A sealed --main-zip/--sound-zip (korvan-pack seal) adds #sha256=<its directory's\n"
    "SHA-256> to its URL; a URL that carries #sha256= already is kept as given.\n";

constexpr const char* kSealHelp =
    "korvan-pack seal IN.zip -o OUT.zip\n"
    "\n"
    "Writes a copy of the archive whose central directory gives every file entry\n"
    "its SHA-256 (extra field 0x564B); everything before the directory stays byte\n"
    "for byte. Sealing a sealed archive replaces the digests. 'online' puts the\n"
    "directory's SHA-256 into the archive's URL, and installs check both.\n"
    "Refuses an archive the installer cannot open or that holds no file.\n";

constexpr const char* kInspectHelp =
    "korvan-pack inspect FILE [--json]\n"
    "\n"
    "Prints the footer of a package: kind, offsets, sizes and texts\n"
    "(--json: the same fields as one JSON object).\n"
    "Exits with 1 when FILE has no installer footer.\n";

// 256 MiB (268435456 bytes): offline reports embedding progress only for an archive at least this
// large, and only when stderr is a terminal.
constexpr uint64_t kProgressThreshold = 256ull * 1024 * 1024;

using pack::u8;
using pack::SealProgress;
using pack::writeSealedArchive;

// Values are keyed by the long option name, with "-o" already turned into "--output"; help set
// means parsing stopped at "--help" or "-h".
struct Options {
  std::map<std::string, std::wstring> values;
  bool help = false;
};

// Parses "--name value" pairs against the allowed names; "-o" is "--output".
bool parseOptions(const std::vector<std::wstring>& args, size_t first,
                  const std::vector<std::string>& allowed, Options* opts, std::ostream& err) {
  // Starts at `first` so a command can skip its own name at index 0; seal passes 0 because it has
  // already taken the command and input out.
  for (size_t i = first; i < args.size(); ++i) {
    std::string name = u8(args[i]);
    // Help wins wherever it appears, and nothing after it is checked, not even unknown names.
    if (name == "--help" || name == "-h") {
      opts->help = true;
      return true;
    }
    // Normalised before the allowed check, so the allowed lists only need "--output".
    if (name == "-o") name = "--output";
    bool known = false;
    for (const auto& a : allowed) known = known || a == name;
    if (!known) {
      err << "korvan-pack: unknown option '" << name << "'\n";
      return false;
    }
    // Every option takes a value, so a name given last with nothing after it is refused.
    if (i + 1 >= args.size()) {
      err << "korvan-pack: option '" << name << "' needs a value\n";
      return false;
    }
    // A repeated option is an error rather than last-wins, so two conflicting values cannot slip
    // through.
    if (opts->values.count(name)) {
      err << "korvan-pack: option '" << name << "' given twice\n";
      return false;
    }
    // The next argument is taken as the value even if it starts with "-", so "--exe-name --stub"
    // stores "--stub" as the name.
    opts->values[name] = args[++i];
  }
  return true;
}

std::optional<std::wstring> get(const Options& o, const std::string& name) {
  auto it = o.values.find(name);
  if (it == o.values.end()) return std::nullopt;
  return it->second;
}

bool require(const Options& o, const std::string& name, std::ostream& err) {
  if (get(o, name)) return true;
  err << "korvan-pack: missing " << name << "\n";
  return false;
}

// 2^53 = 9007199254740992, the largest integer a JavaScript number holds exactly.
constexpr uint64_t kMaxExactSize = uint64_t{1} << 53;

// Only the byte size is read; whether the file is a usable archive is checked separately by
// usableArchive.
bool measure(const std::wstring& path, uint64_t* size, std::ostream& err) {
  File f = File::openRead(path);
  if (!f || !f.size(size)) {
    err << "korvan-pack: cannot read " << u8(path) << "\n";
    return false;
  }
  return true;
}

// One of "--X-size N" or "--X-zip FILE", exactly.
bool sizeFrom(const Options& o, const std::string& which, uint64_t* size, std::ostream& err) {
  // Both forms are looked up first so that giving both is reported before either is used.
  const auto n = get(o, "--" + which + "-size");
  const auto zip = get(o, "--" + which + "-zip");
  if (n && zip) {
    err << "korvan-pack: give --" << which << "-size or --" << which << "-zip, not both\n";
    return false;
  }
  // A local copy wins: its measured size is used and the decimal parsing below is skipped.
  if (zip) return measure(*zip, size, err);
  if (!n) {
    err << "korvan-pack: missing --" << which << "-size or --" << which << "-zip\n";
    return false;
  }
  if (!parseDecimal(*n, size)) {
    err << "korvan-pack: --" << which << "-size must be a byte count, not '" << u8(*n) << "'\n";
    return false;
  }
  // The page holds sizes as JavaScript numbers, exact only up to 2^53.
  if (*size > kMaxExactSize) {
    // The test is strict, so 9007199254740992 passes and 9007199254740993 is refused.
    err << "korvan-pack: --" << which << "-size " << *size << " is above 2^53 ("
        << kMaxExactSize << "), the largest size the installer's page shows exactly\n";
    return false;
  }
  return true;
}

// Wide text is converted to UTF-16 first, because the limit counts UTF-16 units: a character
// outside the Basic Multilingual Plane counts as two even where wchar_t holds it in one. The text
// is still used; this only warns.
void warnIfCut(const std::string& option, const std::wstring& text, size_t maxUnits,
               std::ostream& err) {
  if (wideToUtf16(text).size() > maxUnits)
    err << "korvan-pack: warning: " << option << " is longer than " << maxUnits
        << " UTF-16 units and is cut to fit the footer\n";
}

// UTF-8 paths convert the same way on every platform, whatever the locale.
std::filesystem::path fsPath(const std::wstring& w) {
  const std::string s = wideToUtf8(w);
  return std::filesystem::path(std::u8string(s.begin(), s.end()));
}

// With an error_code, equivalent reports false instead of throwing, so an output that does not
// exist yet counts as a different file.
bool sameFile(const std::wstring& a, const std::wstring& b) {
  std::error_code ec;
  return std::filesystem::equivalent(fsPath(a), fsPath(b), ec);
}

// Warnings about the stub that the composed package would inherit.
bool checkStub(const std::wstring& stub, std::ostream& err) {
  // Only failing to open or size the stub refuses it; a signature or an existing footer only
  // produces a warning.
  File f = File::openRead(stub);
  uint64_t size = 0;
  if (!f || !f.size(&size)) {
    err << "korvan-pack: cannot open the stub " << u8(stub) << "\n";
    return false;
  }
  uint64_t certStart = 0;
  // When a certificate table is found, the stub is signed, and bytes appended after it would break
  // the signature.
  if (certificateTableStart(f, size, &certStart))
    err << "korvan-pack: warning: the stub is signed; appending to it breaks that signature. "
           "Compose from the unsigned stub and sign the finished package.\n";
  // Closed before readFooter, which opens the stub again by its path.
  f.close();
  InstallerFooter existing;
  if (readFooter(stub, &existing))
    err << "korvan-pack: warning: the stub already ends with an installer footer; "
           "the new package will carry both and use the new one.\n";
  return true;
}

// The client is started as install folder + separator + name: a name with
// a separator, or "..", points into a subfolder or out of the folder.
bool plainExeName(const Options& o, std::ostream& err) {
  // An absent --exe-name gives the empty name, which passes and leaves the footer's default in
  // place.
  const std::wstring name = get(o, "--exe-name").value_or(L"");
  // "Game.exe" passes; "bin/Game.exe", "..\\x.exe" and exactly ".." are refused. Only separators
  // and the whole name ".." are tested.
  if (name.find_first_of(L"/\\") == std::wstring::npos && name != L"..") return true;
  err << "korvan-pack: --exe-name must be a plain file name, without '/', '\\' or '..': '"
      << u8(name) << "'\n";
  return false;
}

// The options shared by offline and online, taken from Options once they have been checked.
struct Common {
  std::wstring stub, output, exeName, defaultDir;
};

// Compares every input with the output so the final rename can never replace a file the build
// reads. The length warnings come before the stub check, and the stub check's result is the
// result.
bool commonOptions(const Options& o, const std::vector<std::wstring>& inputs, Common* c,
                   std::ostream& err) {
  if (!require(o, "--stub", err) || !require(o, "--output", err)) return false;
  c->stub = *get(o, "--stub");
  c->output = *get(o, "--output");
  c->exeName = get(o, "--exe-name").value_or(L"");
  c->defaultDir = get(o, "--default-dir").value_or(L"");
  for (const auto& in : inputs) {
    if (sameFile(in, c->output)) {
      err << "korvan-pack: the output " << u8(c->output) << " is one of the inputs\n";
      return false;
    }
  }
  warnIfCut("--exe-name", c->exeName, pack::kMaxExeNameUnits, err);
  warnIfCut("--default-dir", c->defaultDir, pack::kMaxDefaultDirUnits, err);
  return checkStub(c->stub, err);
}

// The package is composed under a new, unique name beside the output, made
// exclusively (never an input, never through a link already there), and moved
// into place only when complete, so a failure never costs an older package.
template <typename Build>
int composeInto(const std::wstring& output, std::ostream& out, std::ostream& err, Build build) {
  // The partial file goes in the output's folder so the final rename stays inside one folder. For
  // "out/Game.exe" it is "out/Game.exe." plus a random part plus ".partial".
  const std::filesystem::path target = fsPath(output);
  const std::u8string folder = target.parent_path().u8string();
  const std::u8string name = target.filename().u8string();
  const std::wstring partial =
      pack::createFileIn(utf8ToWide(std::string(folder.begin(), folder.end())),
                             utf8ToWide(std::string(name.begin(), name.end())) + L".", L".partial");
  if (partial.empty()) {
    err << "korvan-pack: cannot create a file beside " << u8(output) << "\n";
    return 1;
  }
  Failure message;
  // build writes the whole package into `partial`; on failure that file is deleted and the older
  // output is left untouched.
  if (!build(partial, &message)) {
    deleteFile(partial);
    err << "korvan-pack: " << u8(message.english()) << "\n";
    return 1;
  }
  std::error_code ec;
  // rename replaces an existing output file; if it fails, the partial file is removed so no stray
  // ".partial" remains.
  std::filesystem::rename(fsPath(partial), target, ec);
  if (ec) {
    deleteFile(partial);
    err << "korvan-pack: cannot write " << u8(output) << ": " << ec.message() << "\n";
    return 1;
  }
  out << "wrote " << u8(output) << "\n";
  return 0;
}

// The archive as the installer will open it; false (with why) when it cannot
// be used at all.
bool usableArchive(const std::wstring& zip, std::ostream& err) {
  // Runs before composeInto, so a bad archive is refused before any file is created.
  const std::string problem = pack::archiveProblem(zip);
  if (problem.empty()) return true;
  err << "korvan-pack: " << u8(zip) << " cannot be installed: " << problem << "\n";
  return false;
}

// Seal takes its input as a bare argument, so that argument is separated from the options before
// parseOptions runs.
int cmdSeal(const std::vector<std::wstring>& args, std::ostream& out, std::ostream& err,
            bool showProgress) {
  std::wstring input;
  std::vector<std::wstring> rest;
  for (size_t i = 1; i < args.size(); ++i) {
    // The first argument that does not start with "-" and does not follow "-o" or "--output" is
    // the input: "seal -o out.zip in.zip" and "seal in.zip -o out.zip" both pick in.zip. A second
    // bare argument goes to `rest` and parseOptions refuses it as an unknown option.
    if (input.empty() && !args[i].empty() && args[i][0] != L'-' &&
        (i == 1 || (args[i - 1] != L"-o" && args[i - 1] != L"--output")))
      input = args[i];
    else
      rest.push_back(args[i]);
  }
  Options o;
  if (!parseOptions(rest, 0, {"--output"}, &o, err)) return 2;
  if (o.help) {
    out << kSealHelp;
    return 0;
  }
  if (input.empty() || !require(o, "--output", err)) {
    err << "korvan-pack: seal takes IN.zip and -o OUT.zip\n" << kSealHelp;
    return 2;
  }
  const std::wstring output = *get(o, "--output");
  if (!usableArchive(input, err)) return 1;
  int lastPct = -1;
  SealProgress progress;
  if (showProgress) {
    progress = [&](size_t done, size_t total) {
      // Rounded down to a multiple of 5, and a total of 0 is treated as 1; 37 of 200 gives 18,
      // shown as 15%.
      const int pct = static_cast<int>(done * 100 / (total ? total : 1)) / 5 * 5;
      if (pct != lastPct) {
        lastPct = pct;
        err << "\rkorvan-pack: hashing entries " << pct << "%" << (pct == 100 ? "\n" : "")
            << std::flush;
      }
    };
  }
  // Filled by writeSealedArchive and read after the rename for the count and the directory digest.
  ArchiveSealState state;
  std::string problem;
  const int code = composeInto(output, out, err, [&](const std::wstring& path, Failure* message) {
    if (writeSealedArchive(input, path, &state, &problem, progress)) return true;
    *message = Message::plain(utf8ToWide(u8(input) + " " + problem));
    return false;
  });
  if (code != 0) return code;
  // Printed only after the sealed copy is in place, so the digest shown is that of the written
  // file.
  const std::string hex = sha256Hex(state.directory);
  out << "sealed " << state.sealed << " files; directory sha256 " << hex
      << " ('online' adds #sha256=" << hex << " to its URL)\n";
  return 0;
}

// The URL written into the footer for an archive: with a sealed local copy,
// the directory's digest appended as its fragment. Empty (after a message)
// when the URL cannot carry it.
std::optional<std::wstring> urlWithSeal(const std::string& option, const std::wstring& url,
                                        const std::optional<std::wstring>& zip, std::ostream& err) {
  // Steps: a malformed #sha256= is always refused; with no local copy the URL is kept as given;
  // otherwise the local copy's seal decides whether the URL is kept, sealed or refused.
  Sha256Digest given;
  const UrlSeal carried = readUrlSeal(url, &given);
  if (carried == UrlSeal::Malformed) {
    err << "korvan-pack: " << option << " '" << u8(url)
        << "' carries #sha256= without 64 lowercase hexadecimal digits after it\n";
    return std::nullopt;
  }
  // Without a local copy there is nothing to compare with or append, so the URL is used as given.
  if (!zip) return url;
  ArchiveSealState state;
  if (!readArchiveSeal(*zip, &state)) {
    err << "korvan-pack: cannot read the central directory of " << u8(*zip) << "\n";
    return std::nullopt;
  }
  // No sealed entry at all is only a warning; the plain URL still works.
  if (state.sealed == 0) {
    err << "korvan-pack: warning: " << u8(*zip)
        << " is not sealed: anyone who can change the files on the server can change what "
           "players install; seal the archive with korvan-pack seal\n";
    return url;
  }
  // A partly sealed archive is refused, because installs would reject the unsealed entry.
  if (state.sealed < state.files) {
    err << "korvan-pack: " << u8(*zip) << " is sealed only in part: entry '"
        << u8(state.firstUnsealed)
        << "' carries no SHA-256, so installs would refuse it; seal it again with korvan-pack seal\n";
    return std::nullopt;
  }
  // A URL that already carries a digest is kept as given; a mismatch with the local copy is only a
  // warning.
  if (carried == UrlSeal::Sealed) {
    if (given != state.directory)
      err << "korvan-pack: warning: the #sha256= of " << option << " is not that of " << u8(*zip)
          << " (" << sha256Hex(state.directory)
          << "): installs refuse any archive but the one it names\n";
    return url;
  }
  // A URL fragment holds only one value, so a URL with another fragment cannot take the seal.
  if (url.find(L'#') != std::wstring::npos) {
    err << "korvan-pack: " << option << " '" << u8(url)
        << "' has a fragment already; the sealed archive's URL needs #sha256= there\n";
    return std::nullopt;
  }
  const std::wstring sealed = sealedUrl(url, state.directory);
  // Measured in UTF-16 units, as the footer stores them. The suggested shortest length subtracts
  // the appended suffix's length in wide characters.
  const size_t units = wideToUtf16(sealed).size();
  if (units > pack::kMaxUrlUnits) {
    err << "korvan-pack: " << option << " with its seal (" << u8(sealed.substr(url.size()))
        << ") is " << units << " UTF-16 units, longer than the footer's " << pack::kMaxUrlUnits
        << "; shorten the URL to " << pack::kMaxUrlUnits - (sealed.size() - url.size())
        << " units at most\n";
    return std::nullopt;
  }
  return sealed;
}

// Order of checks: options, help, required names, the exe name, common options with stub warnings,
// sizes and the 4 GiB limit, the archive itself, and only then composing.
int cmdOffline(const std::vector<std::wstring>& args, std::ostream& out, std::ostream& err,
               bool showProgress) {
  Options o;
  if (!parseOptions(args, 1, {"--stub", "--zip", "--exe-name", "--default-dir", "--output"}, &o,
                    err))
    return 2;
  if (o.help) {
    out << kOfflineHelp;
    return 0;
  }
  if (!require(o, "--zip", err)) return 2;
  // Checked here as well as in commonOptions so that a missing option exits with 2 rather than 1.
  if (!require(o, "--stub", err) || !require(o, "--output", err)) return 2;
  const std::wstring zip = *get(o, "--zip");
  Common c;
  if (!plainExeName(o, err)) return 2;
  if (!commonOptions(o, {*get(o, "--stub"), zip}, &c, err)) return 1;
  uint64_t zipSize = 0, stubSize = 0;
  if (!measure(zip, &zipSize, err) || !measure(c.stub, &stubSize, err)) return 1;
  // The package is stub, archive and footer back to back. The test uses >=, so a package of
  // exactly 4 GiB is refused too.
  const uint64_t packageSize = stubSize + zipSize + kFooterSize;
  if (packageSize >= pack::kMaxPackageSize) {
    err << "korvan-pack: the package would be " << packageSize << " bytes, and Windows does not start an executable of 4 GiB (" << pack::kMaxPackageSize
        << " bytes) or more. Publish this game as an online package: it has no such limit.\n";
    return 1;
  }
  if (!usableArchive(zip, err)) return 1;
  CopyProgress progress;
  int lastPct = -1;
  // Without a progress callback, buildOfflineInstaller is given an empty function.
  if (showProgress && zipSize >= kProgressThreshold) {
    progress = [&](uint64_t copied, uint64_t total) {
      // Every 5 %: readable in a log as well as on a terminal.
      const int pct = static_cast<int>(copied * 100 / total) / 5 * 5;
      if (pct != lastPct) {
        lastPct = pct;
        err << "\rkorvan-pack: embedding archive " << pct << "%" << (pct == 100 ? "\n" : "")
            << std::flush;
      }
    };
  }
  return composeInto(c.output, out, err, [&](const std::wstring& path, Failure* message) {
    return buildOfflineInstaller(c.stub, zip, path, c.exeName, c.defaultDir, message, progress);
  });
}

int cmdOnline(const std::vector<std::wstring>& args, std::ostream& out, std::ostream& err) {
  Options o;
  if (!parseOptions(args, 1,
                    {"--stub", "--main-url", "--main-size", "--main-zip", "--sound-url",
                     "--sound-size", "--sound-zip", "--exe-name", "--default-dir", "--output"},
                    &o, err))
    return 2;
  if (o.help) {
    out << kOnlineHelp;
    return 0;
  }
  if (!require(o, "--stub", err) || !require(o, "--output", err) ||
      !require(o, "--main-url", err))
    return 2;
  const std::wstring mainUrl = *get(o, "--main-url");
  const std::wstring soundUrl = get(o, "--sound-url").value_or(L"");
  // A cut or malformed address would fetch another file, or nothing.
  for (const auto& [name, url] : {std::pair{"--main-url", mainUrl}, {"--sound-url", soundUrl}}) {
    if (url.empty() && std::string(name) == "--sound-url") continue;
    if (const std::string problem = pack::urlProblem(url); !problem.empty()) {
      err << "korvan-pack: " << name << " '" << u8(url) << "' " << problem << "\n";
      return 2;
    }
  }
  uint64_t mainSize = 0, soundSize = 0;
  // The main size is always required; sound sizes are allowed only together with --sound-url.
  if (!sizeFrom(o, "main", &mainSize, err)) return 2;
  if (soundUrl.empty()) {
    if (get(o, "--sound-size") || get(o, "--sound-zip")) {
      err << "korvan-pack: --sound-size/--sound-zip need --sound-url\n";
      return 2;
    }
  } else if (!sizeFrom(o, "sound", &soundSize, err)) {
    return 2;
  }
  Common c;
  // The stub comes first, then any local archive copies; the loop below starts at 1 so it checks
  // only the archives.
  std::vector<std::wstring> inputs{*get(o, "--stub")};
  if (auto z = get(o, "--main-zip")) inputs.push_back(*z);
  if (auto z = get(o, "--sound-zip")) inputs.push_back(*z);
  if (!plainExeName(o, err)) return 2;
  if (!commonOptions(o, inputs, &c, err)) return 1;
  for (size_t i = 1; i < inputs.size(); ++i)
    if (!usableArchive(inputs[i], err)) return 1;
  const auto mainFooterUrl = urlWithSeal("--main-url", mainUrl, get(o, "--main-zip"), err);
  if (!mainFooterUrl) return 1;
  // Starts as the plain URL, possibly empty, so a package without sound passes empty text to the
  // footer.
  std::optional<std::wstring> soundFooterUrl = soundUrl;
  if (!soundUrl.empty()) soundFooterUrl = urlWithSeal("--sound-url", soundUrl, get(o, "--sound-zip"), err);
  if (!soundFooterUrl) return 1;
  const int code = composeInto(c.output, out, err, [&](const std::wstring& path, Failure* message) {
    return buildOnlineInstaller(c.stub, path, c.exeName, c.defaultDir, *mainFooterUrl, mainSize,
                                *soundFooterUrl, soundSize, message);
  });
  // Only the appended seal suffix is printed, and only when urlWithSeal changed the URL.
  if (code == 0) {
    if (*mainFooterUrl != mainUrl)
      out << "--main-url sealed: " << u8(mainFooterUrl->substr(mainUrl.size())) << "\n";
    if (*soundFooterUrl != soundUrl)
      out << "--sound-url sealed: " << u8(soundFooterUrl->substr(soundUrl.size())) << "\n";
  }
  return code;
}

// Takes one bare FILE and an optional --json in any order; help returns at once.
int cmdInspect(const std::vector<std::wstring>& args, std::ostream& out, std::ostream& err) {
  std::wstring path;
  bool json = false;
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == L"--help" || args[i] == L"-h") {
      out << kInspectHelp;
      return 0;
    }
    if (args[i] == L"--json") {
      json = true;
    } else if (path.empty() && !args[i].empty() && args[i][0] != L'-') {
      path = args[i];
    } else {
      err << "korvan-pack: inspect takes one FILE\n" << kInspectHelp;
      return 2;
    }
  }
  if (path.empty()) {
    err << "korvan-pack: inspect takes one FILE\n" << kInspectHelp;
    return 2;
  }
  File f = File::openRead(path);
  uint64_t size = 0;
  if (!f || !f.size(&size)) {
    err << "korvan-pack: cannot open " << u8(path) << "\n";
    return 1;
  }
  uint64_t certStart = 0;
  // The signature check needs the open file; the file is then closed because readFooter opens it
  // again by path.
  const bool isSigned = certificateTableStart(f, size, &certStart);
  f.close();
  InstallerFooter footer;
  uint64_t footerAt = 0;
  if (!readFooter(path, &footer, &footerAt)) {
    err << "korvan-pack: " << u8(path) << " has no installer footer (unconfigured stub)\n";
    return 1;
  }
  // A footer kind that is neither online nor offline is still shown, labelled as unknown offline.
  const char* kind = isOnlineKind(footer.kind)                                ? "online"
                     : footer.kind == static_cast<uint32_t>(FooterKind::Offline) ? "offline"
                                                                                 : "offline (unknown kind)";
  // Only offline footers that claim an archive are checked against the file's end; online packages
  // embed none.
  const bool pastEnd = !isOnlineKind(footer.kind) && footer.zipSize > 0 &&
                       embeddedArchiveBounds(footer, footerAt) != ArchiveBounds::Inside;
  const char* pastEndText = "the embedded archive lies past the end of the file";
  if (json) {
    nlohmann::ordered_json doc = {{"file", u8(path)},
                          {"size", size},
                          {"signed", isSigned},
                          {"kind", footer.kind},
                          {"kindName", kind},
                          {"zipOffset", footer.zipOffset},
                          {"zipSize", footer.zipSize},
                          {"exeName", u8(footerText(footer.exeName))},
                          {"defaultDir", u8(footerText(footer.defaultDir))},
                          {"mainUrl", u8(footerText(footer.mainUrl))},
                          {"mainSizeBytes", footer.mainSizeBytes},
                          {"soundUrl", u8(footerText(footer.soundUrl))},
                          {"soundSizeBytes", footer.soundSizeBytes},
                          {"warnings", nlohmann::ordered_json::array()}};
    if (pastEnd) doc["warnings"].push_back(pastEndText);
    // The replace handler turns invalid UTF-8 in footer texts into U+FFFD instead of letting dump
    // throw.
    out << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
    return 0;
  }
  out << "file:           " << u8(path) << "\n"
      << "size:           " << size << "\n"
      << "signed:         " << (isSigned ? "yes" : "no") << "\n"
      << "kind:           " << kind << " (" << footer.kind << ")\n"
      << "zipOffset:      " << footer.zipOffset << "\n"
      << "zipSize:        " << footer.zipSize << "\n"
      << "exeName:        " << u8(footerText(footer.exeName)) << "\n"
      << "defaultDir:     " << u8(footerText(footer.defaultDir)) << "\n"
      << "mainUrl:        " << u8(footerText(footer.mainUrl)) << "\n"
      << "mainSizeBytes:  " << footer.mainSizeBytes << "\n"
      << "soundUrl:       " << u8(footerText(footer.soundUrl)) << "\n"
      << "soundSizeBytes: " << footer.soundSizeBytes << "\n";
  if (pastEnd) out << "warning:        " << pastEndText << "\n";
  return 0;
}

}  // namespace

namespace {
// Reports a 1-based position, so the command itself is argument 1.
int notText(size_t index, std::ostream& err) {
  err << "korvan-pack: argument " << index + 1 << " is not valid UTF-8 text\n";
  return 2;
}
}  // namespace

// Bytes that are not valid UTF-8 do not come back unchanged from the round trip, so they are
// refused before any command runs.
int runPackCliUtf8(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   bool errIsTerminal) {
  std::vector<std::wstring> wide;
  for (size_t i = 0; i < args.size(); ++i) {
    wide.push_back(utf8ToWide(args[i]));
    if (wideToUtf8(wide.back()) != args[i]) return notText(i, err);
  }
  return runPackCli(wide, out, err, errIsTerminal);
}

int runPackCli(const std::vector<std::wstring>& args, std::ostream& out, std::ostream& err,
               bool errIsTerminal) {
  if (args.empty()) {
    err << kUsage;
    return 2;
  }
  // Unpaired surrogates (Windows) would be stored in the footer as U+FFFD.
  for (size_t i = 0; i < args.size(); ++i) {
    if (utf8ToWide(wideToUtf8(args[i])) != args[i]) return notText(i, err);
  }
  const std::wstring& cmd = args[0];
  if (cmd == L"--help" || cmd == L"-h" || cmd == L"help") {
    out << kUsage;
    return 0;
  }
  if (cmd == L"--version" || cmd == L"version") {
    out << "korvan-pack " << KORVAN_VERSION << "\n";
    return 0;
  }
  // Only offline, seal and verify show progress, and only when stderr is a terminal; online and
  // inspect do not take the flag.
  if (cmd == L"offline") return cmdOffline(args, out, err, errIsTerminal);
  if (cmd == L"online") return cmdOnline(args, out, err);
  if (cmd == L"seal") return cmdSeal(args, out, err, errIsTerminal);
  if (cmd == L"inspect") return cmdInspect(args, out, err);
  if (cmd == L"verify") return pack::runVerify(args, out, err, errIsTerminal);
  err << "korvan-pack: unknown command '" << u8(cmd) << "'\n" << kUsage;
  return 2;
}

}  // namespace korvan
