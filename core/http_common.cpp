#include "core/http_common.h"

namespace korvan::http {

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

DownloadTarget::~DownloadTarget() {
  if (created_ && !finished_) {
    file_.close();
    deleteFile(path_);
  }
}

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
  if (onProgress_) onProgress_(DownloadProgressChunk{downloaded_, total_});
  return true;
}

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
