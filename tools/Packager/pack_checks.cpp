/*
 * Checks a packer's inputs before they go into an installer. Download addresses are taken apart
 * into scheme, authority, host and port, and each part is judged. Archives are opened with the
 * installer's zip reader, and their file entries are judged by Windows' name rules, by the
 * installer's own name rules, and by a decompression and CRC check. Faults of one kind gather in a
 * FaultList, which names the first ten and counts the rest, then emits them as findings of level
 * ok, warning or error. A helper creates a uniquely named file in a folder.
 */
#include "pack_checks.h"

#include <algorithm>
#include <cwctype>
#include <set>
#include <string_view>

#include "core/os/file.h"
#include "core/os/unique_file.h"
#include "core/os/text.h"
#include "core/zip/zip_reader.h"

namespace korvan::pack {

namespace {

// Entries named one by one per kind of fault; the rest are counted.
constexpr size_t kListedFaults = 10;

bool isDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool isHex(wchar_t c) {
  return isDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F');
}

bool isIpv4(std::wstring_view s) {
  int parts = 0;
  while (true) {
    const size_t dot = s.find(L'.');
    const std::wstring_view part = s.substr(0, dot);
    if (part.empty() || part.size() > 3) return false;
    int value = 0;
    for (wchar_t c : part) {
      if (!isDigit(c)) return false;
      value = value * 10 + (c - L'0');
    }
    // The count grows before it is bounded, so a fifth part, as in "1.2.3.4.5", fails at once.
    if (value > 255 || ++parts > 4) return false;
    if (dot == std::wstring_view::npos) return parts == 4;
    s.remove_prefix(dot + 1);
  }
}

// Colon-separated groups of 1-4 hex digits; the last may be a dotted IPv4
// address (two groups' worth) when `v4Tail`.
bool ipv6Groups(std::wstring_view s, bool v4Tail, int* count) {
  *count = 0;
  // An empty side, as before or after "::" in "::1", counts zero groups and passes.
  if (s.empty()) return true;
  while (true) {
    const size_t colon = s.find(L':');
    const std::wstring_view group = s.substr(0, colon);
    if (colon == std::wstring_view::npos && v4Tail && group.find(L'.') != std::wstring_view::npos) {
      *count += 2;
      return isIpv4(group);
    }
    if (group.empty() || group.size() > 4) return false;
    for (wchar_t c : group)
      if (!isHex(c)) return false;
    ++*count;
    if (colon == std::wstring_view::npos) return true;
    s.remove_prefix(colon + 1);
  }
}

bool isIpv6(std::wstring_view s) {
  const size_t gap = s.find(L"::");
  int left = 0, right = 0;
  if (gap == std::wstring_view::npos) return ipv6Groups(s, true, &left) && left == 8;
  // A second "::" is refused. Searching from gap + 1 also catches ":::", whose second and third
  // colons form another pair.
  if (s.find(L"::", gap + 1) != std::wstring_view::npos) return false;
  // The gap stands for at least one group, so the two sides may hold at most seven.
  // "1:2:3:4:5:6:7::8" gives 7 + 1 = 8 and fails. The left side never takes a dotted tail.
  return ipv6Groups(s.substr(0, gap), false, &left) && ipv6Groups(s.substr(gap + 2), true, &right) &&
         left + right <= 7;
}

// Besides letters and digits, lets "-", ".", "_", "~", "%" and every code unit from 0x80 up
// through, so percent escapes and non-ASCII names pass.
bool isHostChar(wchar_t c) {
  return iswalnum(static_cast<wint_t>(c)) || c == L'-' || c == L'.' || c == L'_' || c == L'~' ||
         c == L'%' || c >= 0x80;
}

// Only A-Z are folded, so the result never depends on the locale.
std::wstring lowerAscii(std::wstring s) {
  for (auto& c : s)
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return s;
}

// Faults of one kind: the first few by name, then a count.
struct FaultList {
  std::string check, what;
  std::vector<std::string> names;
  size_t count = 0;
  // count grows on every fault; only the first kListedFaults names are kept.
  void add(const std::wstring& name) {
    if (count++ < kListedFaults) names.push_back(u8(name));
  }
  // With 13 faults, ten "entry '...'" errors are pushed, then one "3 more entries" error.
  void report(Findings* out) const {
    for (const auto& n : names) out->push_back({check, Level::Error, "entry '" + n + "' " + what});
    if (count > names.size())
      out->push_back({check, Level::Error,
                      std::to_string(count - names.size()) + " more entries " + what});
  }
};

// Why Windows refuses a name, as the end of a sentence naming the entry.
std::string windowsNameText(WindowsNameFault fault) {
  switch (fault) {
    case WindowsNameFault::None: break;
    case WindowsNameFault::Device:
      return "names a Windows device (CON, PRN, AUX, NUL, COM1-9, LPT1-9), which the installer refuses";
    case WindowsNameFault::ReservedCharacter:
      return "holds a character Windows refuses in names (< > : \" | ? * or a control character)";
    case WindowsNameFault::TrailingDotOrSpace:
      return "has a part ending in a dot or a space, which Windows drops; the installer refuses it";
  }
  return {};
}

// Windows' limit on a path, its terminator included, until long paths land.
constexpr size_t kMaxPathUnits = 260;

}  // namespace

// A value outside the enum is reported as "error".
const char* levelName(Level level) {
  switch (level) {
    case Level::Ok: return "ok";
    case Level::Warning: return "warning";
    case Level::Error: return "error";
  }
  return "error";
}

std::string u8(const std::wstring& w) { return wideToUtf8(w); }

// Returns an empty string when the address passes; otherwise returns why it fails, as the end of a
// sentence. The checks run in order: scheme, length in UTF-16 units, control characters, then host
// and port.
std::string urlProblem(const std::wstring& url) {
  const size_t schemeEnd = url.find(L"://");
  // With no "://", substr takes the whole address, and the npos test below refuses it.
  const std::wstring scheme = lowerAscii(url.substr(0, schemeEnd));
  if (schemeEnd == std::wstring::npos || (scheme != L"http" && scheme != L"https"))
    return "must be an http:// or https:// address";
  if (wideToUtf16(url).size() > kMaxUrlUnits)
    return "is longer than the footer's " + std::to_string(kMaxUrlUnits) +
           " UTF-16 units; cut, it would fetch a different file";
  // The units up to 0x20 include the space; 0x7F is DEL.
  for (wchar_t c : url)
    if (c <= 0x20 || c == 0x7F) return "contains a space or a control character (escape it as %20)";
  std::wstring_view authority(url);
  // Skips the scheme and "://". The authority ends at the first "/", "?" or "#".
  authority.remove_prefix(schemeEnd + 3);
  authority = authority.substr(0, authority.find_first_of(L"/?#"));
  const size_t at = authority.rfind(L'@');
  if (at != std::wstring_view::npos) authority.remove_prefix(at + 1);

  std::wstring_view host = authority, port;
  bool hasPort = false;
  if (!authority.empty() && authority.front() == L'[') {
    const size_t close = authority.find(L']');
    if (close == std::wstring_view::npos || !isIpv6(authority.substr(1, close - 1)))
      return "has a bad IPv6 literal";
    host = authority.substr(0, close + 1);
    const std::wstring_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != L':') return "has a bad IPv6 literal";
      port = rest.substr(1);
      hasPort = true;
    }
  } else {
    const size_t colon = authority.find(L':');
    if (colon != std::wstring_view::npos) {
      // A second colon outside brackets can only come from an unbracketed IPv6 address, so it is
      // refused with a hint.
      if (authority.find(L':', colon + 1) != std::wstring_view::npos)
        return "has a bad IPv6 literal (write it in brackets)";
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
      hasPort = true;
    }
    for (wchar_t c : host)
      if (!isHostChar(c)) return "has a host name with characters no host name carries";
  }
  if (host.empty()) return "has an empty host";
  if (hasPort) {
    // Digits accumulate until the value passes 65535. Breaking there keeps the number bounded
    // while the range check below still fails it. The ports "0", "" and "70000" are all refused.
    unsigned long value = 0;
    for (wchar_t c : port) {
      if (!isDigit(c)) return "has a port that is not a number";
      value = value * 10 + static_cast<unsigned long>(c - L'0');
      if (value > 65535) break;
    }
    if (port.empty() || value == 0 || value > 65535) return "has a port out of range (1-65535)";
  }
  return {};
}

// Gives the installer-side verdict. It is empty when the archive opens, holds a file, and no file
// entry breaks Windows' name rules. Otherwise it is one sentence naming the first offender and
// counting the others.
std::string archiveProblem(const std::wstring& zipPath) {
  ZipReader reader;
  Failure error;
  if (!reader.open(zipPath, &error)) return u8(error.english());
  if (!archiveHoldsFile(reader))
    return "the archive holds no file, so the installer would install nothing";
  // Judged as Windows does whatever the host: players' machines refuse them.
  // Folder entries only shape folders, as in the installer.
  std::string first;
  size_t faults = 0;
  for (uint32_t i = 0; i < reader.entryCount(); ++i) {
    const std::wstring name = reader.entryName(i);
    if (!isFileEntry(name)) continue;
    const WindowsNameFault fault = windowsNameFault(name);
    if (fault == WindowsNameFault::None) continue;
    if (faults++ == 0) first = "entry '" + u8(name) + "' " + windowsNameText(fault);
  }
  // Three bad names give the first one's text plus " (and 2 more such entries)".
  if (faults > 1) first += " (and " + std::to_string(faults - 1) + " more such entries)";
  return first;
}

// Appends findings for one archive to `out` and returns nothing. It covers entry names by Windows'
// rules and the installer's rules, decompression and CRC, entries that are one file on Windows,
// the longest path under the proposed folder, and, when asked, the launcher at the root.
void checkArchive(const ZipSource& zip, const ArchiveCheck& what, Findings* out) {
  ZipReader reader;
  Failure error;
  if (!reader.open(zip, &error)) {
    out->push_back({what.check, Level::Error,
                    "the installer's zip reader refuses it (" + u8(error.english()) + ")"});
    return;
  }
  const std::wstring launcher = launcherName(what.exeName);
  // Windows file names ignore case; the footer may use either separator.
  std::wstring wanted = lowerAscii(launcher);
  // Entry names use "/", so a launcher written with "\" is turned into the same form before
  // comparing.
  for (auto& c : wanted)
    if (c == L'\\') c = L'/';

  const uint32_t count = reader.entryCount();
  FaultList unsafe{what.check,
                   "has a name the installer refuses (absolute, a drive, '..', a device, or a name "
                   "of its own files)"};
  // Windows' rules come first, so every host reports what Windows would.
  FaultList windows[] = {{what.check, ""},
                         {what.check, windowsNameText(WindowsNameFault::Device)},
                         {what.check, windowsNameText(WindowsNameFault::ReservedCharacter)},
                         {what.check, windowsNameText(WindowsNameFault::TrailingDotOrSpace)}};
  std::vector<std::wstring> fileNames;
  std::wstring longest;  // in UTF-16 units, as Windows counts
  size_t longestUnits = 0;
  // The folder the installer proposes, without a closing separator.
  std::wstring folder = what.installDir;
  while (!folder.empty() && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
  FaultList broken{what.check, "does not decompress or fails its CRC check"};
  std::set<std::wstring> topLevel;
  uint32_t files = 0, rootFiles = 0;
  bool launcherFound = false;
  // Every file the installer would write is decompressed and its CRC checked
  // first, on the extraction's workers.
  std::vector<uint32_t> checkable;
  // Only file entries that pass every name rule are decompressed. A refused name is then reported
  // for its name alone, never also as damaged.
  for (uint32_t i = 0; i < count; ++i) {
    const std::wstring name = reader.entryName(i);
    if (isFileEntry(name) && windowsNameFault(name) == WindowsNameFault::None &&
        isSafeEntryName(name))
      checkable.push_back(i);
  }
  const auto checked = [&](size_t done) {
    if (what.progress)
      what.progress(static_cast<uint32_t>(done * count / checkable.size()) - 1, count);
  };
  std::vector<uint32_t> damaged;
  // With a digest vector, hashing also checks each entry. Digests are stored by entry index and
  // left empty for damaged or unchecked entries. binary_search needs `damaged` in ascending order.
  if (what.digests) {
    std::vector<Sha256Digest> hashed;
    damaged = reader.hashEntries(checkable, &hashed, checked);
    what.digests->assign(count, std::nullopt);
    for (size_t k = 0; k < checkable.size(); ++k)
      if (!std::binary_search(damaged.begin(), damaged.end(), checkable[k]))
        (*what.digests)[checkable[k]] = hashed[k];
  } else {
    damaged = reader.checkEntries(checkable, checked);
  }
  for (uint32_t i = 0; i < count; ++i) {
    const std::wstring name = reader.entryName(i);
    // Directory entries only shape folders, as in the installer.
    if (!isFileEntry(name)) continue;
    ++files;
    // A name with no "/" is a root file; otherwise its first part is recorded as a top-level
    // folder.
    const size_t slash = name.find(L'/');
    if (slash == std::wstring::npos) ++rootFiles;
    else topLevel.insert(name.substr(0, slash));
    // Compared case-folded, so "Game.EXE" matches a wanted "game.exe".
    if (lowerAscii(name) == wanted) launcherFound = true;
    fileNames.push_back(name);
    // Tracks the longest name in UTF-16 units. Only a strictly longer name replaces it, so the
    // first of equal lengths is kept.
    if (const size_t units = wideToUtf16(name).size(); units > longestUnits) {
      longest = name;
      longestUnits = units;
    }
    // Each file lands in at most one list: Windows' rules first, then the installer's rules, then
    // damage. The windows[] lists are indexed by the fault's value and were built in the order
    // None, Device, ReservedCharacter, TrailingDotOrSpace.
    if (const WindowsNameFault fault = windowsNameFault(name); fault != WindowsNameFault::None) {
      windows[static_cast<size_t>(fault)].add(name);
    } else if (!isSafeEntryName(name)) {
      unsafe.add(name);
    } else if (std::binary_search(damaged.begin(), damaged.end(), i)) {
      broken.add(name);
    }
  }
  // `refused` counts name faults only; damaged entries are counted separately in `broken`.
  size_t refused = unsafe.count;
  for (const auto& list : windows) {
    list.report(out);
    refused += list.count;
  }
  unsafe.report(out);
  broken.report(out);
  // Not fatal: the later entry replaces the earlier, as a repeated name does.
  const auto pairs = caseCollisions(fileNames);
  // Entries that are one file on Windows are only warnings: ten pairs are named and the rest
  // counted.
  for (size_t i = 0; i < pairs.size() && i < kListedFaults; ++i)
    out->push_back({what.check, Level::Warning,
                    "entries '" + u8(fileNames[pairs[i].first]) + "' and '" +
                        u8(fileNames[pairs[i].second]) +
                        "' are one file on Windows: the later replaces the earlier"});
  if (pairs.size() > kListedFaults)
    out->push_back({what.check, Level::Warning,
                    std::to_string(pairs.size() - kListedFaults) +
                        " more pairs of entries are one file on Windows"});
  // Only the longest name is tested, since every file shares the same folder prefix. A 230-unit
  // folder, "\" and a 30-unit name make 261 units, 262 with the terminator, which is past 260.
  if (!longest.empty()) {
    std::wstring path = folder + L"\\" + longest;
    for (auto& c : path)
      if (c == L'/') c = L'\\';
    const size_t units = wideToUtf16(path).size();
    if (units + 1 > kMaxPathUnits)
      out->push_back({what.check, Level::Warning,
                      "'" + u8(path) + "' is " + std::to_string(units) +
                          " characters under the default folder: past Windows' " +
                          std::to_string(kMaxPathUnits) +
                          "-character limit, the installer cannot create it there"});
  }
  // An archive with only folder entries stops here, before any launcher check.
  if (files == 0) {
    out->push_back({what.check, Level::Error,
                    "holds no file: the installer would install nothing"});
    return;
  }
  // The ok line appears only when no name was refused and nothing failed to decompress. Name
  // collisions and path length do not hold it back.
  if (refused == 0 && broken.count == 0)
    out->push_back({what.check, Level::Ok,
                    std::to_string(files) + " files decompress with good CRCs"});
  // The launcher checks run only when the caller asks for them through what.launcher.
  if (!what.launcher) return;
  if (launcherFound) {
    out->push_back({what.check, Level::Ok, "launcher '" + u8(launcher) + "' is at the root"});
  } else {
    out->push_back({what.check, Level::Error,
                    "launcher '" + u8(launcher) +
                        "' is not at the archive's root: the shortcuts and the Play button "
                        "would point at nothing"});
  }
  // Warns when no file sits at the root and every file shares one top folder, as with
  // "Game/game.exe" and "Game/data.pak".
  if (rootFiles == 0 && topLevel.size() == 1)
    out->push_back({what.check, Level::Warning,
                    "everything is under one folder '" + u8(*topLevel.begin()) +
                        "/': the game lands one level below the install folder"});
}

// Adds a separator only when the folder is non-empty and does not already end in "/" or
// kPathSeparator. It then returns the path of the file createUniqueFile makes from that base, the
// stem and the random names.
std::wstring createFileIn(const std::wstring& folder, const std::wstring& stem,
                         const std::wstring& suffix) {
  std::wstring base = folder;
  if (!base.empty() && base.back() != L'/' && base.back() != kPathSeparator)
    base.push_back(kPathSeparator);
  return createUniqueFile(base + stem, randomNames(L"", 12, suffix), 100).path;
}

}  // namespace korvan::pack
