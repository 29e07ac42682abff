/*
 * Shared helpers for the HTTP backend: they build error text, classify status codes, parse
 * Content-Length, Content-Range, Accept-Ranges and Transfer-Encoding into lengths and probe
 * results, watch for slow transfers and extract URL schemes. DownloadTarget is used in a fixed
 * order: create once, write for each block, then finish. Its destructor deletes the file if it was
 * created but never finished.
 */
#include "core/http_common.h"

namespace korvan::http {

// With a null errorOut nothing is recorded; otherwise any earlier message is replaced by text
// followed by subject, such as a path or URL.
void setError(std::wstring* errorOut, std::wstring_view text, std::wstring_view subject) {
  if (!errorOut) return;
  errorOut->assign(text);
  errorOut->append(subject);
}

std::wstring statusMessage(long status, const std::wstring& url) {
  return L"HTTP " + std::to_wstring(status) + L" em " + url;
}

bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Returns 0 for empty text, any non-digit or an overflowing number, so 0 also stands for an
// unknown length.
uint64_t parseContentLength(std::wstring_view text) {
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return 0;
  uint64_t value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return 0;
    const uint64_t digit = static_cast<uint64_t>(c - L'0');
    // value * 10 + digit stays within range exactly when value <= (UINT64_MAX - digit) / 10, so
    // this rejects the next step before it can wrap.
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

namespace {
std::wstring_view trimBlanks(std::wstring_view text) {
  while (!text.empty() && (text.front() == L' ' || text.front() == L'\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == L' ' || text.back() == L'\t')) text.remove_suffix(1);
  return text;
}
// OR-ing 0x20 folds ASCII capitals to lower case, so "Bytes" and "BYTES" both match.
bool isBytesUnit(std::wstring_view unit) {
  if (unit.size() != 5) return false;
  for (size_t i = 0; i < 5; ++i)
    if ((unit[i] | 0x20) != L"bytes"[i]) return false;
  return true;
}
}  // namespace

bool parseContentRangeTotal(std::wstring_view text, uint64_t* total) {
  text = trimBlanks(text);
  const size_t space = text.find(L' ');
  const size_t slash = text.rfind(L'/');
  if (space == std::wstring_view::npos || slash == std::wstring_view::npos ||
      !isBytesUnit(text.substr(0, space)))
    return false;
  const std::wstring_view digits = trimBlanks(text.substr(slash + 1));
  if (digits.empty() || digits.find_first_not_of(L"0123456789") != std::wstring_view::npos)
    return false;
  const uint64_t value = parseContentLength(digits);
  // parseContentLength gives 0 for a number past 2^64 - 1.
  if (value == 0 && digits.find_first_not_of(L'0') != std::wstring_view::npos) return false;
  *total = value;
  return true;
}

bool acceptsByteRanges(std::wstring_view text) {
  // A list of units; "none" says no.
  while (!text.empty()) {
    // For the last item the comma is npos, and substr(0, npos) takes the rest of the text.
    const size_t comma = text.find(L',');
    if (isBytesUnit(trimBlanks(text.substr(0, comma)))) return true;
    if (comma == std::wstring_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return false;
}

HttpProbeResult probeResult(long status, std::wstring_view contentLength,
                            std::wstring_view contentRange, std::wstring_view acceptRanges,
                            std::wstring_view etag, std::wstring_view lastModified) {
  HttpProbeResult r;
  r.status = status;
  if (status == 206) {
    r.rangeAnswered = true;
    r.lengthKnown = parseContentRangeTotal(contentRange, &r.length);
  } else {
    // A server that ignores the range sends the whole file with its length.
    r.lengthKnown = parseContentRangeTotal(L"bytes */" + std::wstring(trimBlanks(contentLength)),
                                           &r.length);
  }
  // Answering the range with 206 counts as support even without an Accept-Ranges header.
  r.acceptRanges = r.rangeAnswered || acceptsByteRanges(acceptRanges);
  r.etag = trimBlanks(etag);
  r.lastModified = trimBlanks(lastModified);
  return r;
}

// Any non-blank Transfer-Encoding makes the length unknown (0); otherwise Content-Length decides.
uint64_t announcedLength(std::wstring_view contentLength, std::wstring_view transferEncoding) {
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  while (!transferEncoding.empty() && blank(transferEncoding.front())) transferEncoding.remove_prefix(1);
  while (!transferEncoding.empty() && blank(transferEncoding.back())) transferEncoding.remove_suffix(1);
  return transferEncoding.empty() ? parseContentLength(contentLength) : 0;
}

// Each window starts at the last reset. Once it has elapsed, the bytes received since then must
// reach minBytes_. For example, with 1000 bytes over 10 s, a call at 11 s after 600 bytes fails;
// passing starts a new window at now.
bool LowSpeedWatch::check(uint64_t received, Clock::time_point now) {
  if (now - start_ < window_) return true;
  if (received - startBytes_ < minBytes_) return false;
  start_ = now;
  startBytes_ = received;
  return true;
}

std::wstring urlScheme(std::wstring_view url) {
  const auto alpha = [](wchar_t c) { return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z'); };
  if (url.empty() || !alpha(url[0])) return {};
  std::wstring scheme;
  for (wchar_t c : url) {
    if (c == L':') return scheme;
    const bool ok = alpha(c) || (c >= L'0' && c <= L'9') || c == L'+' || c == L'-' || c == L'.';
    if (!ok) return {};
    scheme.push_back(c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c);
  }
  return {};
}

bool isWebScheme(std::wstring_view scheme) { return scheme == L"http" || scheme == L"https"; }

// A relative Location has no scheme, so it does not count as another scheme.
bool isOtherScheme(std::wstring_view url) {
  const std::wstring scheme = urlScheme(url);
  return !scheme.empty() && !isWebScheme(scheme);
}

// The file is closed before deleteFile so no open handle remains on it.
DownloadTarget::~DownloadTarget() {
  if (created_ && !finished_) {
    file_.close();
    deleteFile(path_);
  }
}

// A total of 0 means the length is unknown, which makes finish skip its completeness check.
bool DownloadTarget::create(uint64_t total, std::wstring* errorOut) {
  file_ = File::createWrite(path_);
  if (!file_) {
    setError(errorOut, kCannotCreate, path_);
    return false;
  }
  created_ = true;
  total_ = total;
  return true;
}

bool DownloadTarget::write(const void* data, uint32_t count, std::wstring* errorOut) {
  uint32_t done = 0;
  if (!file_.write(data, count, &done) || done != count) {
    setError(errorOut, kWriteFailed, path_);
    return false;
  }
  downloaded_ += count;
  // The callback gets the running byte count and total_, which is 0 when the length is unknown.
  if (onProgress_) onProgress_(DownloadProgressChunk{downloaded_, total_});
  return true;
}

// Only this success path sets finished_, so the destructor keeps the file only after finish has
// returned true.
bool DownloadTarget::finish(std::wstring* errorOut) {
  // A dropped connection must not hand a truncated archive to extraction.
  if (total_ != 0 && downloaded_ < total_) {
    setError(errorOut, kDownloadReadFailed);
    return false;
  }
  file_.close();
  finished_ = true;
  return true;
}

}  // namespace korvan::http
