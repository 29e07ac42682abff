#include "core/http/http_common.h"

#include <algorithm>
#include <thread>

namespace korvan::http {

std::wstring statusMessage(long status, const std::wstring& url) {
  return L"HTTP " + std::to_wstring(status) + L" em " + url;
}

bool isRedirectStatus(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

RedirectStep redirectStep(long status, std::wstring_view location, const std::wstring& url,
                          bool byHand, int redirectsLeft, std::wstring* errorOut) {
  if (!isRedirectStatus(status)) return RedirectStep::None;
  // Whether the stack stopped at it or we follow it by hand, a redirect to
  // anything but http or https is refused by name.
  if (isOtherScheme(location)) {
    setError(errorOut, kInvalidUrl, location);
    return RedirectStep::Fail;
  }
  if (!byHand) return RedirectStep::None;
  if (redirectsLeft <= 0) {
    setError(errorOut, kTooManyRedirects, url);
    return RedirectStep::Fail;
  }
  if (location.empty()) {
    setError(errorOut, kRedirectWithoutLocation, url);
    return RedirectStep::Fail;
  }
  return RedirectStep::Follow;
}

uint64_t parseContentLength(std::wstring_view text) {
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty()) return 0;
  uint64_t value = 0;
  for (wchar_t c : text) {
    if (c < L'0' || c > L'9') return 0;
    const uint64_t digit = static_cast<uint64_t>(c - L'0');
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
bool isBytesUnit(std::wstring_view unit) {
  if (unit.size() != 5) return false;
  for (size_t i = 0; i < 5; ++i)
    if ((unit[i] | 0x20) != L"bytes"[i]) return false;
  return true;
}
}  // namespace

namespace {
bool parseNumber(std::wstring_view digits, uint64_t* value) {
  digits = trimBlanks(digits);
  if (digits.empty() || digits.find_first_not_of(L"0123456789") != std::wstring_view::npos)
    return false;
  *value = parseContentLength(digits);
  // parseContentLength gives 0 for a number past 2^64 - 1.
  return *value != 0 || digits.find_first_not_of(L'0') == std::wstring_view::npos;
}
}  // namespace

bool parseContentRange(std::wstring_view text, uint64_t* first, uint64_t* total) {
  text = trimBlanks(text);
  const size_t space = text.find(L' ');
  const size_t dash = text.find(L'-');
  const size_t slash = text.rfind(L'/');
  if (space == std::wstring_view::npos || dash == std::wstring_view::npos ||
      slash == std::wstring_view::npos || !(space < dash && dash < slash) ||
      !isBytesUnit(text.substr(0, space)))
    return false;
  uint64_t last = 0;
  return parseNumber(text.substr(space + 1, dash - space - 1), first) &&
         parseNumber(text.substr(dash + 1, slash - dash - 1), &last) &&
         parseNumber(text.substr(slash + 1), total) && *first <= last && last < *total;
}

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
  r.acceptRanges = r.rangeAnswered || acceptsByteRanges(acceptRanges);
  r.etag = trimBlanks(etag);
  r.lastModified = trimBlanks(lastModified);
  return r;
}

uint64_t announcedLength(std::wstring_view contentLength, std::wstring_view transferEncoding) {
  const auto blank = [](wchar_t c) { return c == L' ' || c == L'\t'; };
  while (!transferEncoding.empty() && blank(transferEncoding.front())) transferEncoding.remove_prefix(1);
  while (!transferEncoding.empty() && blank(transferEncoding.back())) transferEncoding.remove_suffix(1);
  return transferEncoding.empty() ? parseContentLength(contentLength) : 0;
}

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

bool isOtherScheme(std::wstring_view url) {
  const std::wstring scheme = urlScheme(url);
  return !scheme.empty() && !isWebScheme(scheme);
}

namespace {
// The text for a break: a stack error, or the sink's own when the body
// visibly fell short.
const wchar_t* breakText(BodyBreak kind, uint64_t total, const wchar_t* readFailed) {
  if (kind == BodyBreak::Read || (kind == BodyBreak::Short && total != 0)) return readFailed;
  return kResponseReadFailed;
}
}  // namespace

bool StringSink::open(const ResponseHead& head, std::wstring* errorOut) {
  if (head.status != 200) {
    setError(errorOut, statusMessage(head.status, head.url));
    return false;
  }
  total_ = head.length();
  body_.clear();
  return true;
}

bool StringSink::write(const void* data, size_t count, std::wstring*) {
  body_.append(static_cast<const char*>(data), count);
  return true;
}

bool StringSink::finish(std::wstring* errorOut) {
  if (total_ != 0 && body_.size() < total_) {
    setError(errorOut, kBodyReadFailed);
    return false;
  }
  return true;
}

bool StringSink::breakOff(BodyBreak kind, std::wstring* errorOut) {
  setError(errorOut, breakText(kind, total_, kBodyReadFailed));
  return false;
}

FileSink::~FileSink() {
  if (created_ && !finished_) {
    file_.close();
    deleteFile(path_);
  }
}

bool FileSink::open(const ResponseHead& head, std::wstring* errorOut) {
  opened_ = true;
  return resuming_ ? openResumed(head, errorOut) : openFirst(head, errorOut);
}

bool FileSink::openFirst(const ResponseHead& head, std::wstring* errorOut) {
  if (head.status != 200) {
    setError(errorOut, statusMessage(head.status, head.url));
    return false;
  }
  file_ = File::createWrite(path_);
  if (!file_) {
    fatal_ = true;
    setError(errorOut, kCannotCreate, path_);
    return false;
  }
  created_ = true;
  total_ = head.length();
  downloaded_ = 0;
  block_.resize(kBlockSize);
  // If-Range takes only a strong validator: a weak ETag does not say the
  // bytes are the same.
  const std::wstring_view etag = trimBlanks(head.etag);
  const bool strong = !etag.empty() && etag.substr(0, 2) != L"W/";
  validator_ = strong ? std::wstring(etag) : std::wstring(trimBlanks(head.lastModified));
  if (finalUrl_.empty()) finalUrl_ = head.finalUrl;
  return true;
}

bool FileSink::openResumed(const ResponseHead& head, std::wstring* errorOut) {
  if (head.status == 206) {
    uint64_t first = 0;
    uint64_t total = 0;
    if (!parseContentRange(head.contentRange, &first, &total) || first != downloaded_ ||
        total != total_)
      return refuse(errorOut);
    return true;
  }
  // The server ignored the range, or the file changed: start over, once.
  if (head.status == 200 && !restarted_) {
    restarted_ = true;
    file_.close();
    return openFirst(head, errorOut);
  }
  return refuse(errorOut);
}

bool FileSink::refuse(std::wstring* errorOut) {
  fatal_ = true;
  setError(errorOut, breakText_);
  return false;
}

Request FileSink::resumeRequest(const std::wstring& breakText) {
  resuming_ = true;
  broke_ = false;
  opened_ = false;
  breakText_ = breakText;
  return Request{finalUrl_,
                 L"Range: bytes=" + std::to_wstring(downloaded_) + L"-\r\nIf-Range: " + validator_,
                 false};
}

bool FileSink::write(const void* data, size_t count, std::wstring* errorOut) {
  // Whole blocks whatever size the stack hands over, so that writes and
  // reports keep one pace on every backend.
  const char* bytes = static_cast<const char*>(data);
  while (count > 0) {
    const size_t room = std::min<size_t>(count, kBlockSize - filled_);
    std::copy_n(bytes, room, block_.data() + filled_);
    filled_ += room;
    bytes += room;
    count -= room;
    if (filled_ == kBlockSize && !flush(errorOut)) return false;
  }
  return true;
}

bool FileSink::flush(std::wstring* errorOut) {
  if (filled_ == 0) return true;
  const auto count = static_cast<uint32_t>(filled_);
  filled_ = 0;
  uint32_t done = 0;
  if (!file_.write(block_.data(), count, &done) || done != count) {
    fatal_ = true;
    setError(errorOut, kWriteFailed, path_);
    return false;
  }
  downloaded_ += count;
  received_ += count;
  if (onProgress_) onProgress_(DownloadProgressChunk{downloaded_, total_});
  return true;
}

bool FileSink::finish(std::wstring* errorOut) {
  if (!flush(errorOut)) return false;
  // A dropped connection must not hand a truncated archive to extraction.
  if (total_ != 0 && downloaded_ < total_) return breakOff(BodyBreak::Short, errorOut);
  file_.close();
  finished_ = true;
  return true;
}

bool FileSink::breakOff(BodyBreak kind, std::wstring* errorOut) {
  // What arrived before the break is on disk and reported.
  if (!flush(errorOut)) return false;
  broke_ = true;
  setError(errorOut, breakText(kind, total_, kDownloadReadFailed));
  return false;
}

std::wstring resumeLine(uint64_t bytesKept) {
  return L"  Conexão interrompida; retomando a partir de " + std::to_wstring(bytesKept >> 20) +
         L" MB...";
}

bool download(const Fetch& fetch, const Request& first, FileSink& sink,
              std::chrono::milliseconds backoff, const DownloadLogCallback& onLog,
              std::wstring* errorOut) {
  std::wstring error;
  if (fetch(first, sink, &error)) return true;
  if (!sink.broke()) {
    setError(errorOut, error);
    return false;
  }
  // A final failure gives the last break's own text.
  std::wstring breakText = error;
  int used = 0;
  while (sink.canResume() && used < kResumeBudget) {
    std::this_thread::sleep_for(backoff * (1 << used));
    if (onLog) onLog(resumeLine(sink.downloaded()));
    const uint64_t before = sink.received();
    error.clear();
    if (fetch(sink.resumeRequest(breakText), sink, &error)) return true;
    used += sink.received() > before ? 1 : 2;
    if (sink.broke()) {
      breakText = error;
    } else if (sink.opened()) {
      // The answer did not fit the bytes kept, or the file failed.
      breakText = error;
      break;
    }
    // Else no answer at all (the server is not back yet): try again.
  }
  setError(errorOut, breakText);
  return false;
}

}  // namespace korvan::http

namespace korvan {

bool HttpClient::downloadToFile(const std::wstring& url, const std::wstring& targetPath,
                                const DownloadProgressCallback& onProgress, std::wstring* errorOut,
                                const std::wstring& extraHeaders, const DownloadLogCallback& onLog) {
  http::FileSink sink(targetPath, onProgress);
  const Session* session = session_.get();
  const auto once = [session](const http::Request& request, http::BodySink& to,
                              std::wstring* error) {
    return http::fetchWithRedirects(session, request, to, error);
  };
  return http::download(once, http::Request{url, extraHeaders, !extraHeaders.empty()}, sink,
                        http::resumeBackoff(session), onLog, errorOut);
}

bool HttpClient::getToString(const std::wstring& url, std::string& body, std::wstring* errorOut,
                             const std::wstring& extraHeaders) {
  http::StringSink sink(body);
  return http::fetchWithRedirects(session_.get(),
                                  http::Request{url, extraHeaders, !extraHeaders.empty()}, sink,
                                  errorOut);
}

}  // namespace korvan
