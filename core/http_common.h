// What both HTTP backends share: the message texts, the few decisions that
// do not depend on the stack, and the download target. Internal to
// http_client_*.cpp.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/file.h"
#include "core/http_client.h"

namespace korvan::http {

inline constexpr wchar_t kUserAgent[] = L"KorvanLauncher/1.0";
inline constexpr int kRedirectBudget = 5;
inline constexpr uint32_t kBlockSize = 65536;
inline constexpr wchar_t kProbeRange[] = L"Range: bytes=0-0";

// Texts written to *errorOut; those ending in a space take their subject.
inline constexpr wchar_t kNoSession[] = L"sessão HTTP não inicializada";
inline constexpr wchar_t kInvalidUrl[] = L"URL inválida: ";
inline constexpr wchar_t kConnectFailed[] = L"falha ao conectar em ";
inline constexpr wchar_t kRequestFailed[] = L"falha ao criar requisição";
inline constexpr wchar_t kHeadersFailed[] = L"falha ao adicionar cabeçalhos";
inline constexpr wchar_t kSendFailed[] = L"falha na requisição HTTP";
inline constexpr wchar_t kTooManyRedirects[] = L"muitos redirects em ";
inline constexpr wchar_t kRedirectWithoutLocation[] = L"redirect sem Location em ";
inline constexpr wchar_t kCannotCreate[] = L"não foi possível criar ";
inline constexpr wchar_t kResponseReadFailed[] = L"erro lendo resposta HTTP";
inline constexpr wchar_t kDownloadReadFailed[] = L"erro lendo dados do download";
inline constexpr wchar_t kBodyReadFailed[] = L"erro lendo dados";
inline constexpr wchar_t kWriteFailed[] = L"erro gravando ";

// Replaces (never appends to) the caller's text; a null errorOut is fine.
void setError(std::wstring* errorOut, std::wstring_view text, std::wstring_view subject = {});

// "HTTP " + status + " em " + url.
std::wstring statusMessage(long status, const std::wstring& url);

// The statuses a manual redirect follows.
bool isRedirectStatus(long status);

// A Content-Length value: digits only (surrounding blanks allowed), up to
// 2^64 - 1; anything else counts as absent (0).
uint64_t parseContentLength(std::wstring_view text);

// The complete length in a Content-Range value ("bytes 0-0/1234"); false
// when it is absent, "*" or not a number.
bool parseContentRangeTotal(std::wstring_view text, uint64_t* total);
// "Accept-Ranges" naming bytes.
bool acceptsByteRanges(std::wstring_view text);

// A probe's findings from the headers of the final answer (each view empty
// when the header is absent).
HttpProbeResult probeResult(long status, std::wstring_view contentLength,
                            std::wstring_view contentRange, std::wstring_view acceptRanges,
                            std::wstring_view etag, std::wstring_view lastModified);
// The answers a probe accepts: the whole file, or the byte asked for.
inline bool isProbeAnswer(long status) { return status == 200 || status == 206; }
// The body length a response announces: its Content-Length, unless the body
// is transfer-coded (chunked), when the length must be ignored; 0 for none.
uint64_t announcedLength(std::wstring_view contentLength, std::wstring_view transferEncoding);

// The low-speed rule: a transfer fails when a whole window passes with fewer
// than `minBytes` arriving (a server trickling a byte now and then never
// trips a plain stall timer).
class LowSpeedWatch {
 public:
  using Clock = std::chrono::steady_clock;
  LowSpeedWatch(uint64_t minBytes, std::chrono::milliseconds window)
      : minBytes_(minBytes), window_(window) {}
  // `received`: the byte count so far. False once the rule is broken.
  bool check(uint64_t received, Clock::time_point now = Clock::now());

 private:
  uint64_t minBytes_;
  std::chrono::milliseconds window_;
  Clock::time_point start_ = Clock::now();
  uint64_t startBytes_ = 0;
};

// The scheme of an absolute URL ("scheme:" per RFC 3986), lower-cased;
// empty for a relative reference. Only http and https are ever fetched.
std::wstring urlScheme(std::wstring_view url);
bool isWebScheme(std::wstring_view scheme);
// An absolute URL of a scheme we never fetch (a relative one has none).
bool isOtherScheme(std::wstring_view url);

// The file one download writes: created once a 200 has arrived, written
// block by block with a report after each block, and deleted on every way
// out unless finish() accepted the whole body.
class DownloadTarget {
 public:
  DownloadTarget(const std::wstring& path, const DownloadProgressCallback& onProgress)
      : path_(path), onProgress_(onProgress) {}
  ~DownloadTarget();
  DownloadTarget(const DownloadTarget&) = delete;
  DownloadTarget& operator=(const DownloadTarget&) = delete;

  bool create(uint64_t total, std::wstring* errorOut);
  bool isCreated() const { return created_; }
  // One block (at most kBlockSize bytes) onto disk, then one report.
  bool write(const void* data, uint32_t count, std::wstring* errorOut);
  // The body has ended: a body shorter than the announced length is a
  // failed download, never a finished one.
  bool finish(std::wstring* errorOut);

 private:
  std::wstring path_;
  const DownloadProgressCallback& onProgress_;
  File file_;
  uint64_t total_ = 0;
  uint64_t downloaded_ = 0;
  bool created_ = false;
  bool finished_ = false;
};

}  // namespace korvan::http
