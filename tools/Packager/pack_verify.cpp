// korvan-pack verify: would this package install, and install right?
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>

#include "core/os/failure_cause.h"
#include "core/os/file.h"
#include "core/http/http_client.h"
#include "core/package/package_facts.h"
#include "core/os/text.h"
#include "core/zip/seal.h"
#include "pack_checks.h"
#include "pack_verify.h"

namespace korvan::pack {

namespace {

// Printed to `out` on --help and to `err` after a usage error; the exit codes it lists are the
// ones runVerify returns.
constexpr const char* kVerifyHelp =
    "korvan-pack verify PACKAGE [--json] [--no-network | --download]\n"
    "\n"
    "Checks a finished package the way the installer will read it: the footer,\n"
    "the embedded archive (every entry decompressed and its CRC checked, names,\n"
    "the launcher at the root), the download URLs against their server (status,\n"
    "length, ranges, validators, whether installs stream), each archive's seal\n"
    "(the SHA-256 the URL names against the archive on the server), where an\n"
    "Authenticode signature leaves the footer, and the 4 GiB limit of Windows\n"
    "executables.\n"
    "  --json         one JSON object on standard output instead of lines\n"
    "  --no-network   do not contact the download server\n"
    "  --download     also fetch each archive to a temporary file and check it,\n"
    "                 every entry against its SHA-256 when the archive is sealed\n"
    "Exits with 0 when the package would install, 1 when it would not, 2 for bad usage.\n";

// Filled by runVerify. `network` is derived after parsing from --no-network, and --download
// together with --no-network is refused, so `download` is only ever true with `network` true.
struct Options {
  std::wstring package;
  bool json = false, network = true, download = false;
};

// Reported by judgeSeal when the directory digest and every entry agree with the URL's SHA-256.
constexpr const char* kSealedText = "sealed: the archive at the URL matches the package";
// A warning for a URL without #sha256=; its text also tells the publisher how to seal the archive.
constexpr const char* kNotSealedText =
    "not sealed: anyone who can change the files on the server can change what players install; "
    "seal the archive with korvan-pack seal";
// The prefix for every seal mismatch; mismatch() appends the reason after it.
constexpr const char* kMismatchText = "the archive at the URL does not match the seal: ";

// What verify learnt of one archive's seal, for --json.
struct SealReport {
  // The check name the report belongs to, as in the findings: "archive", "main archive" or "sound
  // archive".
  std::string check;
  std::string state;                       // sealed, not sealed, mismatch, not compared, malformed
  std::string urlSha256, directorySha256;  // empty when not known
};

// Where an Authenticode signature leaves the footer, for --json.
struct SignatureReport {
  // The table's offset and size as securityDirectory reports them. footerSigned is true only when
  // signedBytes finds the footer wholly before a table that ends at the file's end.
  uint64_t certificateTable = 0, certificateTableSize = 0;
  bool footerSigned = false;
};

// An archive that lies in a file from `offset` on: a package's embedded
// archive, or a downloaded copy.
class FileWindow final : public ArchiveBytes {
 public:
  // The file is opened once, at construction. If the open fails, every readExact returns false;
  // nothing is thrown. The window covers the file's bytes from offset to offset + size.
  FileWindow(const std::wstring& path, uint64_t offset, uint64_t size)
      : file_(File::openRead(path)), offset_(offset), size_(size) {}
  uint64_t size() const override { return size_; }
  // The bounds test is written as count > size_ - at, so that at + count cannot overflow. For
  // example, with size 100, at 90 and count 20, 20 > 10 and the read is refused. The loop is there
  // because a read may return fewer bytes than asked. A zero-byte read counts as failure, so a
  // file shorter than its window cannot loop forever.
  bool readExact(uint64_t at, unsigned char* buffer, uint32_t count) override {
    if (!file_ || at > size_ || count > size_ - at || !file_.seek(offset_ + at)) return false;
    for (uint32_t done = 0; done < count;) {
      uint32_t got = 0;
      if (!file_.read(buffer + done, count - done, &got) || got == 0) return false;
      done += got;
    }
    return true;
  }

 private:
  File file_;
  uint64_t offset_, size_;
};

// What an archive's directory says of its seal, read as installs read it.
struct DirectorySeal {
  Sha256Digest digest{};  // of the directory and the end records: what a URL names
  std::vector<std::optional<Sha256Digest>> entries;  // directory order; file entries' own
  // This runs in step with `entries`: index i of both is the same directory entry.
  std::vector<std::wstring> names;
  // `files` counts the entries isFileEntry accepts, and `sealed` counts those among them whose
  // seal is present, so sealed <= files always holds.
  size_t files = 0, sealed = 0;
  // The name of the first file entry without a seal; it stays empty when every file entry is
  // sealed.
  std::wstring firstUnsealed;
};

// This fails when either the directory or the hash of its tail cannot be read. On such a failure
// `out` may already hold a digest. Every directory entry gets a slot in `names` and `entries`,
// even when it is not a file, so positions stay aligned for firstDiffering's index-by-index
// comparison.
bool readDirectorySeal(ArchiveBytes& bytes, DirectorySeal* out) {
  ZipDirectory dir;
  if (!readDirectory(bytes, &dir) || !hashArchiveTail(bytes, dir.offset, &out->digest))
    return false;
  for (const DirectoryEntry& e : dir.entries) {
    out->names.push_back(dir.name(e));
    // The empty slot is pushed first, so a skipped or unsealed entry still holds its place, as
    // nullopt.
    out->entries.emplace_back();
    if (!isFileEntry(out->names.back())) continue;
    ++out->files;
    Sha256Digest digest;
    // Any result other than Present counts as unsealed. Only the first such name is kept, for the
    // message.
    if (readEntrySeal(dir, e, &digest) == EntrySeal::Present) {
      ++out->sealed;
      out->entries.back() = digest;
    } else if (out->firstUnsealed.empty()) {
      out->firstUnsealed = out->names.back();
    }
  }
  return true;
}

// The first file entry whose bytes, as hashed, differ from its seal; empty
// when none does. Entries not hashed (a bad CRC, a refused name) are the
// archive check's to report.
std::wstring firstDiffering(const DirectorySeal& seal,
                            const std::vector<std::optional<Sha256Digest>>& hashed) {
  // The loop is bounded by both vectors. Wherever either side is nullopt the entry is skipped, so
  // only entries that carry a seal and were hashed are compared.
  for (size_t i = 0; i < seal.entries.size() && i < hashed.size(); ++i)
    if (seal.entries[i] && hashed[i] && *seal.entries[i] != *hashed[i]) return seal.names[i];
  return {};
}

// A ranged answer's body, kept: only a 206 of the bytes asked, of a file of
// `total` bytes (0: any) and the version `validator` names (empty: any).
class KeepRange final : public RangeReceiver {
 public:
  // A total of 0 accepts any length, and an empty validator accepts any version.
  KeepRange(uint64_t total, std::wstring validator)
      : total_(total), validator_(std::move(validator)) {}
  // The answer is stored before it is judged, so a caller can still read its status when it is
  // refused. Returning false refuses the body unless the answer is a 206 for one known range, is
  // not encoded, has the expected total, and has the expected strong validator.
  bool head(const HttpProbeResult& a, Failure*) override {
    answer = a;
    return a.status == 206 && a.rangeKnown && !isEncoded(a) &&
           (total_ == 0 || (a.lengthKnown && a.length == total_)) &&
           (validator_.empty() || strongValidator(a) == validator_);
  }
  // Every byte is appended with no bound. Callers check the body's size and start against what
  // they asked for after getRange returns.
  bool bytes(const unsigned char* data, size_t count, Failure*) override {
    body.append(reinterpret_cast<const char*>(data), count);
    return true;
  }
  // Read by the caller after getRange: the head as received and the body as kept.
  HttpProbeResult answer;
  std::string body;

 private:
  uint64_t total_;
  std::wstring validator_;
};

// Texts of the footer and where each sits, to see that each is terminated.
struct TextField {
  // The field name quoted in the error.
  const char* name;
  // `offset` is the field's first byte in the footer. `units` is its length in 2-byte units,
  // including the one a terminator needs.
  size_t offset, units;
};
// Each text is UTF-16 and spans its maximum plus one unit, so even a text of full length leaves
// room for a zero unit. exeName, for example, starts at byte 24 and spans (kMaxExeNameUnits + 1) *
// 2 bytes.
constexpr TextField kTextFields[] = {
    {"exeName", 24, kMaxExeNameUnits + 1},
    {"defaultDir", 152, kMaxDefaultDirUnits + 1},
    {"mainUrl", 672, kMaxUrlUnits + 1},
    {"soundUrl", 1704, kMaxUrlUnits + 1}};

// What lies under the installer's text for a failure, in words a publisher
// acts on: "; cause: connection refused (curl 7)"; empty when nothing was
// met.
std::string failureCauseSuffix(const FailureCause& cause) {
  // An empty source means no cause was recorded, so the suffix adds nothing to the message.
  if (cause.source.empty()) return {};
  // For HTTP the code is the status itself, and the kind is not consulted.
  if (cause.source == "HTTP") return "; cause: HTTP status " + std::to_string(cause.code);
  // The text used for Unknown and for any kind not listed below.
  const char* what = "system error";
  switch (cause.kind) {
    case FailureKind::ConnectionRefused: what = "connection refused"; break;
    case FailureKind::NameNotResolved: what = "name not resolved"; break;
    case FailureKind::CertificateUntrusted: what = "certificate not trusted"; break;
    case FailureKind::TimedOut: what = "timed out"; break;
    case FailureKind::FileInUse: what = "file in use"; break;
    case FailureKind::AccessDenied: what = "access denied"; break;
    case FailureKind::DiskFull: what = "disk full"; break;
    case FailureKind::PathTooLong: what = "path too long"; break;
    case FailureKind::NotFound: what = "not found"; break;
    case FailureKind::Unknown: break;
  }
  // For example, source "curl", code 7 and kind ConnectionRefused give "; cause: connection
  // refused (curl 7)".
  return "; cause: " + std::string(what) + " (" + std::string(cause.source) + " " +
         std::to_string(cause.code) + ")";
}

// Runs every check on one package, adding findings in order. `seals` and `signature` fill up
// during run() and are read by printJson afterwards; run() moves the findings out.
class Verifier {
 public:
  // The options and the stream are held by reference and must outlive the Verifier. `progress`
  // decides whether archive checks draw a percentage on `err`.
  Verifier(const Options& o, std::ostream& err, bool progress)
      : o_(o), err_(err), progress_(progress) {}

  // What --json adds beside the checks.
  std::vector<SealReport> seals;
  // Set only when the package carries a certificate table; printJson then writes it, and null
  // otherwise.
  std::optional<SignatureReport> signature;

  // The order is: open and size, the 4 GiB limit, the footer, then the online or offline checks.
  // Only a failure to open or a footer that cannot be read stops the run early.
  Findings run() {
    File f = File::openRead(o_.package);
    // Either failure leaves a single error, since nothing further can be read.
    if (!f || !f.size(&size_)) {
      add("package", Level::Error, "cannot open " + u8(o_.package));
      return std::move(findings_);
    }
    // An oversized package is an error, but the checks go on so the rest is still reported.
    if (size_ >= kMaxPackageSize)
      add("package", Level::Error,
          std::to_string(size_) + " bytes: Windows does not start an executable of 4 GiB or more");
    else
      add("package", Level::Ok, std::to_string(size_) + " bytes");
    if (!footer(f)) return std::move(findings_);
    f.close();
    // Any kind other than Online goes down the offline path, including kinds out of range. This
    // matches the footer error saying the installer takes such a kind for offline.
    if (footer_.kind == static_cast<uint32_t>(FooterKind::Online))
      online();
    else
      offline();
    return std::move(findings_);
  }

 private:
  void add(const std::string& check, Level level, const std::string& reason) {
    findings_.push_back({check, level, reason});
  }

  // Returns false only when there is no footer or its raw bytes cannot be read. The signature,
  // kind and terminator problems are reported while the checks go on.
  bool footer(File& f) {
    uint64_t at = 0;
    if (!readFooter(o_.package, &footer_, &at)) {
      add("footer", Level::Error, "no installer footer: an unconfigured stub shows only a notice");
      return false;
    }
    uint64_t certAt = 0, certSize = 0;
    // Looks up the certificate table in the still-open file, within the package's size.
    const bool isSigned = securityDirectory(f, size_, &certAt, &certSize);
    // This must be set before signedBytes runs, because signedBytes compares it against the table.
    footerAt_ = at;
    const uint32_t kind = footer_.kind;
    add("footer", Level::Ok,
        std::string(isOnlineKind(kind) ? "online" : "offline") + " package, footer at byte " +
            std::to_string(at) + (isSigned ? ", signed" : ""));
    if (isSigned) signedBytes(certAt, certSize);
    // Online is the largest valid kind, so any kind above it is neither offline nor online.
    if (kind > static_cast<uint32_t>(FooterKind::Online))
      add("footer", Level::Error,
          "kind " + std::to_string(kind) + " is neither offline (0) nor online (1); the installer "
          "takes it for offline");
    // The reader ends each text at its last unit; a field without its own
    // terminator has lost its last unit.
    FooterBytes raw{};
    uint32_t got = 0;
    // The raw bytes are read again at the footer's position because the parsed texts would not
    // show whether a terminator was present.
    if (!f.seek(at) || !f.read(raw.data(), kFooterSize, &got) || got != kFooterSize) {
      add("footer", Level::Error, "cannot read the footer's bytes");
      return false;
    }
    // A field counts as terminated when both bytes of some unit are zero, which is a zero UTF-16
    // unit. The scan stops at the first such unit.
    for (const auto& field : kTextFields) {
      bool terminated = false;
      for (size_t i = 0; i < field.units && !terminated; ++i)
        terminated = raw[field.offset + 2 * i] == 0 && raw[field.offset + 2 * i + 1] == 0;
      if (!terminated)
        add("footer", Level::Error,
            std::string(field.name) + " has no terminator in its " + std::to_string(field.units) +
                " units; the installer reads it cut by one unit");
    }
    return true;
  }

  // Authenticode signs every byte but the certificate table (and the header
  // fields naming it): a footer composed before signing lies in front of the
  // table; one appended afterwards is not signed.
  void signedBytes(uint64_t certAt, uint64_t certSize) {
    // The report is recorded before it is judged; only the first branch below sets footerSigned.
    signature = SignatureReport{certAt, certSize, false};
    const std::string table = "the certificate table at byte " + std::to_string(certAt);
    const uint64_t tableEnd = certAt + certSize;
    const char* fix = ": compose the package from an unsigned stub, then sign the package";
    // There are four cases. If the footer ends at or before the table and the table ends at the
    // file's end, the footer is signed. If the footer starts inside the table, or after it, it was
    // appended after signing. Anything else, such as a table that stops short of the file's end,
    // means the signature is damaged.
    if (footerAt_ + kFooterSize <= certAt && tableEnd == size_) {
      signature->footerSigned = true;
      add("signature", Level::Ok, "the footer lies inside the signed bytes (before " + table + ")");
    } else if (footerAt_ >= certAt && footerAt_ < tableEnd) {
      add("signature", Level::Error,
          "the footer was appended after signing, inside " + table +
              ": the signature does not cover it, and Windows rejects such a signature where the "
              "certificate padding check is on" + fix);
    } else if (footerAt_ >= tableEnd) {
      add("signature", Level::Error,
          "the footer was appended after signing, after " + table +
              ": the signature does not cover it and no longer verifies" + fix);
    } else {
      add("signature", Level::Error,
          table + " (" + std::to_string(certSize) + " bytes) does not end where the file does (" +
              std::to_string(size_) + " bytes): the signature is damaged");
    }
  }

  // offline() compares this count before and after the archive check, to see whether that check
  // already reported a problem.
  size_t errorCount() const {
    size_t n = 0;
    for (const auto& f : findings_) n += f.level == Level::Error;
    return n;
  }

  // For an offline package the archive must be present and must lie before the footer. It is then
  // read for its seal and checked entry by entry.
  void offline() {
    if (footer_.zipSize == 0) {
      add("footer", Level::Error, "the offline package embeds no archive (zipSize 0)");
      return;
    }
    // Any result other than Inside means the archive runs past the footer.
    if (embeddedArchiveBounds(footer_, footerAt_) != ArchiveBounds::Inside) {
      add("footer", Level::Error,
          "the embedded archive (offset " + std::to_string(footer_.zipOffset) + ", " +
              std::to_string(footer_.zipSize) + " bytes) runs past the footer at byte " +
              std::to_string(footerAt_) + ": the package is truncated or damaged");
      return;
    }
    // Read in place, as the installer reads it; the entries hashed too only
    // when the archive carries seals to hold them to.
    FileWindow bytes(o_.package, footer_.zipOffset, footer_.zipSize);
    DirectorySeal seal;
    const bool readable = readDirectorySeal(bytes, &seal);
    // If the archive check adds errors, it has already said the directory is unreadable, so the
    // extra warning below is not added.
    const size_t errorsBefore = errorCount();
    std::vector<std::optional<Sha256Digest>> hashed;
    // Entries are hashed only when the directory is readable and at least one entry is sealed;
    // otherwise the null pointer spares checkArchive the hashing. `true` asks checkArchive to look
    // for the launcher at the root.
    archive(ZipSource(o_.package, footer_.zipOffset, footer_.zipSize), "archive", true,
            readable && seal.sealed > 0 ? &hashed : nullptr);
    // embeddedSeal gets an empty `hashed` when nothing was sealed. It handles that case before it
    // ever reads `hashed`.
    if (readable)
      embeddedSeal(seal, hashed);
    else if (errorsBefore == errorCount())
      add("archive", Level::Warning, "its central directory cannot be read to look for a seal");
  }

  // An offline package's archive is covered by the package's own signature;
  // a seal inside it is checked by installs all the same, entry by entry.
  void embeddedSeal(const DirectorySeal& seal,
                    const std::vector<std::optional<Sha256Digest>>& hashed) {
    // With no file entries the archive check reports the problem, and no seal report is recorded.
    if (seal.files == 0) return;  // the archive check says so
    // The report starts as sealed and carries the directory's digest. An offline package has no
    // URL, so the URL digest stays empty.
    SealReport report{"archive", "sealed", "", sha256Hex(seal.digest)};
    // Having no seal is Ok, not a warning, because the package's signature already covers the
    // archive.
    if (seal.sealed == 0) {
      report.state = "not sealed";
      add("archive", Level::Ok,
          "not sealed: the package's own signature covers the embedded archive; installs check "
          "each entry's CRC-32");
    } else if (seal.sealed < seal.files) {
      report.state = "mismatch";
      add("archive", Level::Error,
          "sealed in part: entry '" + u8(seal.firstUnsealed) +
              "' carries no SHA-256, so installs refuse it; seal the archive again with "
              "korvan-pack seal");
    } else if (const std::wstring differs = firstDiffering(seal, hashed); !differs.empty()) {
      report.state = "mismatch";
      add("archive", Level::Error,
          "entry '" + u8(differs) + "' does not match its SHA-256: installs refuse it");
    } else {
      add("archive", Level::Ok, "sealed: every entry matches its SHA-256");
    }
    // One report is added per call, whatever its state.
    seals.push_back(report);
  }

  // The main archive is always checked, so a missing main URL is an error. The sound archive is
  // checked only when it has a URL.
  void online() {
    if (footer_.zipOffset != 0 || footer_.zipSize != 0)
      add("footer", Level::Warning, "an online package with zipOffset/zipSize set; the installer ignores them");
    struct Source {
      const char* check;
      std::wstring url;
      uint64_t size;
      bool launcher;
    };
    // Only the main archive must have the launcher at its root.
    std::vector<Source> sources{{"main archive", footerText(footer_.mainUrl), footer_.mainSizeBytes, true}};
    const std::wstring soundUrl = footerText(footer_.soundUrl);
    if (!soundUrl.empty())
      sources.push_back({"sound archive", soundUrl, footer_.soundSizeBytes, false});
    else if (footer_.soundSizeBytes != 0)
      add("footer", Level::Warning, "soundSizeBytes is set but there is no soundUrl");

    // A single client serves every source.
    HttpClient client;
    // For each source the steps are: URL present, URL well formed, seal parsed, size, then the
    // network checks. The network checks are either a ranged seal check or a full download.
    for (const auto& s : sources) {
      if (s.url.empty()) {
        add(s.check, Level::Error, "no URL: the installer has nothing to download");
        continue;
      }
      if (const std::string problem = urlProblem(s.url); !problem.empty()) {
        add(s.check, Level::Error, "the URL " + problem);
        continue;
      }
      Sha256Digest want{};
      const UrlSeal urlSeal = readUrlSeal(s.url, &want);
      // A malformed seal is reported, but the other checks go on. `sealed` stays false, so the
      // seal is not compared.
      if (urlSeal == UrlSeal::Malformed) {
        add(s.check, Level::Error,
            "the URL's #sha256= is not followed by 64 lowercase hexadecimal digits: installs "
            "refuse it");
        seals.push_back({s.check, "malformed", "", ""});
      } else if (urlSeal == UrlSeal::None) {
        add(s.check, Level::Warning, kNotSealedText);
        seals.push_back({s.check, "not sealed", "", ""});
      }
      const bool sealed = urlSeal == UrlSeal::Sealed;
      // With size 0, probe later compares the server's length against 0 and reports an error if
      // the server has any bytes.
      if (s.size == 0)
        add(s.check, Level::Warning, "its size in the footer is 0: the page shows no size and the progress bar misleads");
      // With --no-network only what can be judged from the URL itself is checked. A sealed URL's
      // seal is reported as "not compared".
      if (!o_.network) {
        add(s.check, Level::Ok, u8(s.url) + " well formed (not fetched: --no-network)");
        if (sealed) {
          add(s.check, Level::Ok,
              "sealed: the URL names " + sha256Hex(want) +
                  ", the SHA-256 of the archive's central directory (not compared: --no-network)");
          seals.push_back({s.check, "not compared", sha256Hex(want), ""});
        }
        continue;
      }
      HttpProbeResult answer;
      // probe returns false when the request fails, the length differs, or the answer is
      // compressed; nothing further is checked for that source.
      if (!probe(client, s.url, s.check, s.size, &answer)) continue;
      // Without --download, a sealed URL's directory is compared through range requests. An
      // unsealed URL needs nothing more.
      if (!o_.download) {
        if (sealed) sealOnServer(client, s.url, s.check, answer, want);
        continue;
      }
      // Each source gets its own temporary file, which is deleted at the end of the iteration
      // whether the download worked or not.
      const std::wstring copy = tempFile(L"korvan-verify-", L".zip");
      if (copy.empty()) {
        add(s.check, Level::Error, "cannot create a temporary file to download into");
        continue;
      }
      Failure error;
      if (client.downloadToFile(s.url, copy, {}, &error)) {
        std::vector<std::optional<Sha256Digest>> hashed;
        // The downloaded copy goes through the same archive check as an offline package's archive,
        // with hashes when the URL is sealed.
        archive(copy, s.check, s.launcher, sealed ? &hashed : nullptr);
        if (sealed) {
          uint64_t copySize = 0;
          // If the size cannot be read, copySize stays 0. The empty window then fails
          // readDirectorySeal, and a mismatch is reported.
          File::openRead(copy).size(&copySize);
          FileWindow bytes(copy, 0, copySize);
          DirectorySeal seal;
          if (readDirectorySeal(bytes, &seal))
            judgeSeal(s.check, want, seal, &hashed);
          else
            mismatch(s.check, want, nullptr, "its central directory cannot be read");
        }
      } else {
        add(s.check, Level::Error, "the download fails (" + u8(error.english()) +
                                        failureCauseSuffix(error.cause) + ")");
      }
      deleteFile(copy);
    }
  }

  // Adds an Error finding and a "mismatch" seal report. The directory's digest is included only
  // when a DirectorySeal is given.
  void mismatch(const char* check, const Sha256Digest& want, const DirectorySeal* seal,
                const std::string& why) {
    add(check, Level::Error, kMismatchText + why);
    seals.push_back({check, "mismatch", sha256Hex(want), seal ? sha256Hex(seal->digest) : ""});
  }

  // The archive on the server against the seal its URL names: the directory
  // by its digest, each file entry carrying its own, and with `hashed` (a
  // download) every entry's bytes against it.
  void judgeSeal(const char* check, const Sha256Digest& want, const DirectorySeal& seal,
                 const std::vector<std::optional<Sha256Digest>>* hashed) {
    // The checks run in order: the directory digest, then unsealed entries, then the hashed
    // entries. The first failure returns, so each source gets at most one mismatch.
    if (seal.digest != want)
      return mismatch(check, want, &seal,
                      "its central directory's SHA-256 is " + sha256Hex(seal.digest) +
                          " where the URL names " + sha256Hex(want) +
                          "; installs refuse it before writing anything (the files on the server "
                          "are not the ones this package was made for)");
    if (seal.sealed < seal.files)
      return mismatch(
          check, want, &seal,
          "entry '" + u8(seal.firstUnsealed) + "' carries no SHA-256; installs refuse it");
    // sealOnServer passes a null `hashed`, so there only the directory and the presence of each
    // entry's seal are compared.
    if (hashed) {
      if (const std::wstring differs = firstDiffering(seal, *hashed); !differs.empty())
        return mismatch(
            check, want, &seal,
            "entry '" + u8(differs) + "' does not match its SHA-256; installs refuse it");
    }
    add(check, Level::Ok,
        std::string(kSealedText) + (hashed ? " (and every entry its SHA-256)" : ""));
    seals.push_back({check, "sealed", sha256Hex(want), sha256Hex(seal.digest)});
  }

  // The archive's directory read by ranges, as installs read it: its last
  // 256 KiB, then whatever of the directory lies before them.
  void sealOnServer(HttpClient& client, const std::wstring& url, const char* check,
                    const HttpProbeResult& first, const Sha256Digest& want) {
    // A warning, not an error, because the server could not be asked. Nothing was shown to differ.
    const auto notCompared = [&](const std::string& why) {
      add(check, Level::Warning, "sealed, but not compared: " + why);
      seals.push_back({check, "not compared", sha256Hex(want), ""});
    };
    // Reading by ranges needs the probe to have shown range support and a known, nonzero total.
    if (!first.rangeAnswered || !first.lengthKnown || first.length == 0)
      return notCompared(
          "the server does not answer ranges to read the archive's directory by "
          "(--download compares it)");
    const uint64_t total = first.length;
    const std::wstring validator = strongValidator(first);
    constexpr uint64_t kTail = 256 * 1024;
    KeepRange tail(total, validator);
    Failure error;
    // With the trailing flag the call asks for the file's last min(256 KiB, total) bytes, like the
    // first request in rangesVary. The kept body must reach the total. For a total of 1,000,000 it
    // starts at 737,856 and holds 262,144 bytes. KeepRange also refuses an answer for another
    // length or validator.
    if (client.getRange(url, std::min(kTail, total), 0, L"", tail, &error, true) !=
            RangeEnd::Done ||
        tail.answer.first + tail.body.size() != total)
      return notCompared("the request for the archive's last bytes fails" +
                         (error.empty() ? std::string()
                                         : ": " + u8(error.english()) +
                                               failureCauseSuffix(error.cause)));
    std::string readFailure;
    // Reads outside the kept tail go through the callback. The callback fetches exactly [at, at +
    // count - 1], with the probe's validator, and refuses any answer that starts elsewhere or
    // holds a different number of bytes.
    RangedBytes bytes(
        total, std::move(tail.body), [&](uint64_t at, uint32_t count, unsigned char* out) {
          KeepRange part(total, validator);
          Failure e;
          if (client.getRange(url, at, at + count - 1, validator, part, &e) != RangeEnd::Done ||
              part.answer.first != at || part.body.size() != count) {
            // The reason is recorded, so a fetch that fails is reported as "not compared" rather
            // than as a directory that cannot be read.
            readFailure = "a range request for the archive's directory fails" +
                          (e.empty() ? std::string()
                                     : ": " + u8(e.english()) + failureCauseSuffix(e.cause));
            return false;
          }
          std::memcpy(out, part.body.data(), count);
          return true;
        });
    // There are three outcomes. A directory that can be read is judged. A failed fetch leaves the
    // seal not compared. A directory that was fetched but cannot be parsed is a mismatch.
    DirectorySeal seal;
    if (readDirectorySeal(bytes, &seal))
      judgeSeal(check, want, seal, nullptr);
    else if (!readFailure.empty())
      notCompared(readFailure);
    else
      mismatch(check, want, nullptr, "its central directory cannot be read");
  }

  // Probes the URL the way the installer does, then judges the length against the footer, range
  // support, validators, encoding and whether installs would stream. Returns false only on a
  // failed request, a length mismatch or a compressed answer.
  bool probe(HttpClient& client, const std::wstring& url, const char* check, uint64_t size,
             HttpProbeResult* out) {
    HttpProbeResult& r = *out;
    Failure error;
    if (!client.probe(url, &r, &error)) {
      add(check, Level::Error,
          "the installer's request fails: " + u8(error.english()) +
              failureCauseSuffix(error.cause));
      return false;
    }
    const std::string answer = "HTTP " + std::to_string(r.status);
    // An unknown length only warns. A length that differs is an error and stops this source's
    // checks.
    if (!r.lengthKnown) {
      add(check, Level::Warning, answer + " without a length: the size in the footer cannot be compared");
    } else if (r.length != size) {
      add(check, Level::Error,
          answer + ": the server has " + std::to_string(r.length) + " bytes, the footer says " +
              std::to_string(size) + " (the page's sizes and the progress bar would be wrong)");
      return false;
    } else {
      add(check, Level::Ok, answer + ", " + std::to_string(r.length) + " bytes as in the footer");
    }
    if (!r.rangeAnswered)
      add(check, Level::Warning, "the server does not answer ranges: an interrupted download cannot resume");
    if (r.etag.empty() && r.lastModified.empty())
      add(check, Level::Warning,
          "the server sends no validator (ETag or Last-Modified): a resumed download cannot tell "
          "that the file changed");
    // A compressed answer stops this source, since installs would fail anyway.
    if (isEncoded(r)) {
      add(check, Level::Error,
          "the server compresses the archive (Content-Encoding: " + u8(r.contentEncoding) +
              ") though the installer asks for identity: installs fail");
      return false;
    }
    // streamVerdict judges the probe's answer. Only when it would stream does rangesVary ask the
    // server again.
    std::string why = blockerText(streamBlocker(streamVerdict(r)));
    // One answer is not enough: nodes behind a balancer may each have their
    // own validator, or answer later ranges otherwise than the first.
    if (why.empty()) why = rangesVary(client, url, r);
    if (!why.empty())
      add(check, Level::Warning,
          "installs do not stream (" + why +
              "): they download the whole archive to a temporary file first, which needs twice the "
              "game's size free");
    else
      add(check, Level::Ok, "installs stream (ranges, total, strong validator)");
    return true;
  }

  // Turns a null reason into an empty string, which means the install streams.
  static std::string blockerText(const char* why) { return why ? why : ""; }

  // The head of a ranged answer; no body is read.
  class HeadOnly final : public RangeReceiver {
   public:
    // Returning false refuses the body once the head has been recorded. getRange then ends as
    // Declined, which rangesVary treats as the expected outcome.
    bool head(const HttpProbeResult& a, Failure*) override {
      answer = a;
      return false;
    }
    bool bytes(const unsigned char*, size_t, Failure*) override { return false; }
    HttpProbeResult answer;
  };

  // Asks again as an install does, the archive's last bytes then a range in
  // the middle with If-Range, and says why installs would not stream when
  // the answers do not agree with the first; empty when they do.
  static std::string rangesVary(HttpClient& client, const std::wstring& url, const HttpProbeResult& first) {
    const std::wstring validator = strongValidator(first);
    // The validator counts as differing only when the new answer has a non-empty strong one. The
    // length counts as differing only when it is known.
    const auto varies = [&](const HttpProbeResult& a) -> std::string {
      const std::wstring now = strongValidator(a);
      if (!now.empty() && now != validator)
        return "the validator differs between requests (" + u8(validator) + ", then " + u8(now) +
               "), as from servers behind a balancer that disagree";
      if (a.lengthKnown && a.length != first.length)
        return "the length differs between requests (" + std::to_string(first.length) + ", then " +
               std::to_string(a.length) + ")";
      return {};
    };
    // Builds the message for a range request that fails, with the failure's English text and its
    // cause.
    const auto failed = [](const Failure& error) {
      return "a range request fails: " + u8(error.english()) + failureCauseSuffix(error.cause);
    };
    // The installer's first request: the archive's last 256 KiB.
    constexpr uint64_t kTail = 256 * 1024;
    HeadOnly tail;
    Failure error;
    // HeadOnly always declines, so any end other than Declined means the request failed before a
    // head arrived.
    if (client.getRange(url, kTail, 0, L"", tail, &error, true) != RangeEnd::Declined) return failed(error);
    const HttpProbeResult& t = tail.answer;
    if (std::string v = varies(t); !v.empty()) return v;
    if (t.status != 206)
      return "the request for the archive's last bytes was answered with " + std::to_string(t.status);
    if (!t.rangeKnown) return "the request for the archive's last bytes was answered as multipart";
    // The answer must end at the last byte. For a length of 1,000,000, `last` must be 999,999.
    if (t.last + 1 != first.length)
      return "the answer to the request for the archive's last bytes does not end at the file's total";
    // A later range, with If-Range as installs send it.
    const uint64_t at = first.length / 2;
    HeadOnly middle;
    if (client.getRange(url, at, at, validator, middle, &error) != RangeEnd::Declined) return failed(error);
    const HttpProbeResult& m = middle.answer;
    if (std::string v = varies(m); !v.empty()) return v;
    // Changed and Refused fall through to the generic message with the status.
    switch (judgeRangeAnswer(m, first.length, validator, at)) {
      case RangeAnswer::Same: return {};
      case RangeAnswer::Whole: return "a later range with If-Range was answered with 200 (the whole file)";
      case RangeAnswer::Multipart: return "a later range was answered as multipart";
      case RangeAnswer::Shifted:
        return "a 206 names other bytes than asked (bytes " + std::to_string(m.first) + "-" +
               std::to_string(m.last) + " for " + std::to_string(at) + "-" + std::to_string(at) + ")";
      case RangeAnswer::Changed:
      case RangeAnswer::Refused: break;
    }
    return "a later range was answered with " + std::to_string(m.status);
  }

  // Why the answer to the range request keeps installs from streaming;
  // null when it does not.
  static const char* streamBlocker(StreamVerdict verdict) {
    switch (verdict) {
      case StreamVerdict::Streams: return nullptr;
      case StreamVerdict::NoRange: return "the range request was not answered with 206";
      case StreamVerdict::NoLength: return "the 206 gives no total length";
      case StreamVerdict::NoValidator: return "no ETag or Last-Modified";
      case StreamVerdict::WeakValidator: return "only a weak ETag and no Last-Modified";
      case StreamVerdict::Chunked: return "the answer is chunked";
      case StreamVerdict::Encoded: return "the answer is compressed (Content-Encoding)";
    }
    // Reached only for a value outside the listed verdicts.
    return "unknown answer";
  }

  // The progress lambda refers to the local lastPct and to err_. It is used only inside
  // checkArchive, during this call.
  void archive(const ZipSource& zip, const char* check, bool launcher,
               std::vector<std::optional<Sha256Digest>>* digests = nullptr) {
    ArchiveCheck what;
    what.check = check;
    what.launcher = launcher;
    what.digests = digests;
    what.exeName = footerText(footer_.exeName);
    what.installDir = proposedInstallDir(footer_);
    int lastPct = -1;
    if (progress_) {
      what.progress = [&](uint32_t index, uint32_t count) {
        // The percentage uses index + 1, computed in 64 bits. Entry 0 of 3 gives 33, and the last
        // entry gives 100. A line is drawn only when the percentage changes.
        const int pct = static_cast<int>(uint64_t{index + 1} * 100 / count);
        if (pct == lastPct) return;
        lastPct = pct;
        err_ << "\rkorvan-pack: checking " << check << " " << pct << "%" << std::flush;
      };
    }
    checkArchive(zip, what, &findings_);
    // A newline is written only if a progress line was drawn, so the next output starts on a line
    // of its own.
    if (lastPct >= 0) err_ << "\n";
  }

  // Returns an empty path when the temporary directory cannot be found. The UTF-8 path is copied
  // byte for byte from char8_t to char before it is widened.
  static std::wstring tempFile(const std::wstring& stem, const std::wstring& suffix) {
    std::error_code ec;
    const auto dir = std::filesystem::temp_directory_path(ec);
    if (ec) return {};
    const std::u8string s = dir.u8string();
    return createFileIn(utf8ToWide(std::string(s.begin(), s.end())), stem, suffix);
  }

  // The options live in runVerify, which outlives the Verifier.
  const Options& o_;
  std::ostream& err_;
  bool progress_;
  Findings findings_;
  // Filled by readFooter in footer(); the online, offline and archive checks all read it.
  InstallerFooter footer_;
  // The package's size, used by the 4 GiB check and to see where the certificate table ends.
  uint64_t size_ = 0;
  // The footer's position, which signedBytes and the bounds of the embedded archive are judged
  // against.
  uint64_t footerAt_ = 0;
};

// The level is padded to 8 columns. The check is padded to 14, or followed by one space when it is
// longer. For example, "archive" becomes 14 characters, and a 20-character check becomes 21.
void printText(const Options& o, const Findings& findings, size_t errors, size_t warnings,
               std::ostream& out) {
  out << "verify " << u8(o.package) << "\n";
  for (const auto& f : findings) {
    std::string level = levelName(f.level);
    level.resize(8, ' ');
    std::string check = f.check;
    check.resize(std::max<size_t>(check.size() + 1, 14), ' ');
    out << "  " << level << check << f.reason << "\n";
  }
  // For example, "FAIL: 1 error, 2 warnings". PASS is printed whenever there are no errors, even
  // with warnings.
  out << (errors ? "FAIL" : "PASS") << ": " << errors << " error" << (errors == 1 ? "" : "s")
      << ", " << warnings << " warning" << (warnings == 1 ? "" : "s") << "\n";
}

// ordered_json keeps the keys in the order they are written.
void printJson(const Options& o, const Findings& findings, size_t errors, size_t warnings,
               const std::vector<SealReport>& seals,
               const std::optional<SignatureReport>& signature, std::ostream& out) {
  nlohmann::ordered_json checks = nlohmann::ordered_json::array();
  for (const auto& f : findings)
    checks.push_back({{"check", f.check}, {"level", levelName(f.level)}, {"reason", f.reason}});
  nlohmann::ordered_json sealed = nlohmann::ordered_json::array();
  const auto hexOrNull = [](const std::string& hex) {
    return hex.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(hex);
  };
  for (const auto& s : seals)
    sealed.push_back({{"check", s.check},
                      {"state", s.state},
                      {"urlSha256", hexOrNull(s.urlSha256)},
                      {"directorySha256", hexOrNull(s.directorySha256)}});
  // Stays null when the package has no certificate table.
  nlohmann::ordered_json signed_;
  if (signature)
    signed_ = {{"certificateTable", signature->certificateTable},
               {"certificateTableSize", signature->certificateTableSize},
               {"footerSigned", signature->footerSigned}};
  const nlohmann::ordered_json doc = {{"package", u8(o.package)},
                              {"ok", errors == 0},
                              {"errors", errors},
                              {"warnings", warnings},
                              {"checks", checks},
                              {"seals", sealed},
                              {"signature", signed_}};
  // Indented by 2 and not escaped to ASCII. Text that is not valid UTF-8 is replaced rather than
  // thrown on.
  out << doc.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) << "\n";
}

}  // namespace

// Parsing starts at args[1]; args[0] is not examined. Arguments are handled in order, so --help
// returns 0 only if no usage error comes before it.
int runVerify(const std::vector<std::wstring>& args, std::ostream& out, std::ostream& err,
              bool progress) {
  Options o;
  bool noNetwork = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::wstring& a = args[i];
    if (a == L"--help" || a == L"-h") {
      out << kVerifyHelp;
      return 0;
    }
    if (a == L"--json") {
      o.json = true;
    } else if (a == L"--no-network") {
      noNetwork = true;
    } else if (a == L"--download") {
      o.download = true;
    } else if (!a.empty() && a[0] == L'-') {
      err << "korvan-pack: unknown option '" << u8(a) << "'\n" << kVerifyHelp;
      return 2;
    } else if (o.package.empty()) {
      o.package = a;
    } else {
      err << "korvan-pack: verify takes one PACKAGE\n" << kVerifyHelp;
      return 2;
    }
  }
  if (o.package.empty()) {
    err << "korvan-pack: verify needs a PACKAGE\n" << kVerifyHelp;
    return 2;
  }
  // Checked after the loop, so the conflict is found whatever the order of the two options.
  if (noNetwork && o.download) {
    err << "korvan-pack: give --no-network or --download, not both\n";
    return 2;
  }
  o.network = !noNetwork;
  Verifier verifier(o, err, progress);
  const Findings findings = verifier.run();
  // The errors and warnings are counted from the findings. Errors alone decide the exit code: 1
  // with any error, otherwise 0.
  size_t errors = 0, warnings = 0;
  for (const auto& f : findings) {
    errors += f.level == Level::Error;
    warnings += f.level == Level::Warning;
  }
  if (o.json)
    printJson(o, findings, errors, warnings, verifier.seals, verifier.signature, out);
  else
    printText(o, findings, errors, warnings, out);
  return errors ? 1 : 0;
}

}  // namespace korvan::pack
