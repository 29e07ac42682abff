/*
 * Pure path and retry decisions with no system calls. extendedLengthPath rewrites an absolute
 * drive or UNC path into the prefixed long form, cleaning it the way the system would.
 * extendedRootLength measures the root of such a path. fileRefusal and fileRetryPauseMs decide
 * whether a refused file operation waits, and for how long.
 */
#include "core/os/file_rules.h"

#include <algorithm>
#include <vector>

namespace korvan {

namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";
constexpr std::wstring_view kLongUncPrefix = L"\\\\?\\UNC\\";

bool isSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }
bool isLetter(wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); }

// The end of the part of `path` that runs to the next separator, from `from`.
size_t partEnd(std::wstring_view path, size_t from) {
  while (from < path.size() && !isSeparator(path[from])) ++from;
  return from;
}

}  // namespace

std::wstring extendedLengthPath(std::wstring_view path) {
  if (path.substr(0, 4) == kLongPrefix || path.substr(0, 4) == kDevicePrefix ||
      path.substr(0, 4) == L"\\??\\")
    return std::wstring(path);
  std::wstring root;
  size_t rest = 0;
  // Drive form: "C:\..." or "C:/..." gets the root "\\?\C:\", and the rest is read from index 3.
  if (path.size() >= 3 && isLetter(path[0]) && path[1] == L':' && isSeparator(path[2])) {
    root.assign(kLongPrefix).append(path.substr(0, 2)).push_back(L'\\');
    rest = 3;
  } else if (path.size() > 2 && isSeparator(path[0]) && isSeparator(path[1]) && !isSeparator(path[2])) {
    const size_t serverEnd = partEnd(path, 2);
    const size_t shareEnd = partEnd(path, serverEnd + 1);
    if (serverEnd >= path.size() || shareEnd == serverEnd + 1) return std::wstring(path);
    root.assign(kLongUncPrefix).append(path.substr(2, serverEnd - 2)).push_back(L'\\');
    root.append(path.substr(serverEnd + 1, shareEnd - serverEnd - 1)).push_back(L'\\');
    rest = shareEnd;
  } else {
    return std::wstring(path);  // relative, or rooted on no drive: the system's to resolve
  }

  // Read from the input so a trailing "\" or "/" survives the rebuild, but only when some part is
  // left for it to follow.
  const bool trailingSeparator = isSeparator(path.back());
  std::vector<std::wstring_view> parts;
  // Traced: "C:/a//b/./c/../d. " keeps a and b, drops the empty part and ".", pops c for "..", and
  // trims the last part "d. " to "d", giving "\\?\C:\a\b\d".
  for (size_t at = rest; at < path.size();) {
    const size_t end = partEnd(path, at);
    std::wstring_view part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == L".") continue;
    if (part == L"..") {
      // A ".." at the root is dropped, so the path never climbs above the drive or share.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    // As Windows trims: the last part loses every trailing dot and space,
    // any other part one trailing dot ("a." but not "a..").
    if (end >= path.size()) {
      while (!part.empty() && (part.back() == L'.' || part.back() == L' ')) part.remove_suffix(1);
    } else if (part.size() > 1 && part.back() == L'.' && part[part.size() - 2] != L'.') {
      part.remove_suffix(1);
    }
    // A last part trimmed to nothing, such as "..." or " ", is left out.
    if (!part.empty()) parts.push_back(part);
  }
  std::wstring out = root;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back(L'\\');
    out.append(parts[i]);
  }
  if (trailingSeparator && !parts.empty()) out.push_back(L'\\');
  return out;
}

// For "\\?\UNC\srv\share\x" the root runs to just past the separator after the share, 18
// characters; when no separator follows the share, the root is the whole path.
size_t extendedRootLength(std::wstring_view path) {
  if (path.substr(0, kLongUncPrefix.size()) == kLongUncPrefix) {
    const size_t serverEnd = partEnd(path, kLongUncPrefix.size());
    const size_t shareEnd = partEnd(path, serverEnd + 1);
    return std::min(shareEnd + 1, path.size());
  }
  if (path.size() >= 7 && path.substr(0, 4) == kLongPrefix && isLetter(path[4]) && path[5] == L':' &&
      path[6] == L'\\')
    return 7;
  return 0;
}

FileRefusal fileRefusal(FailureKind kind, bool folderOrReadOnly) {
  if (kind == FailureKind::FileInUse) return FileRefusal::InUse;
  if (kind == FailureKind::AccessDenied && !folderOrReadOnly) return FileRefusal::Denied;
  return FileRefusal::Final;
}

int fileRetryPauseMs(FileRefusal refusal, int waitedMs, int budgetMs) {
  // With the 2000 ms budget the pauses run 10, 20, 40 ... 640, then 730, which brings the total
  // waited to exactly 2000 ms, after which 0 ends the waiting.
  if (refusal == FileRefusal::Final || waitedMs >= budgetMs) return 0;
  return std::min(waitedMs + 10, budgetMs - waitedMs);
}

}  // namespace korvan
