// The WinHTTP backend, used synchronously. Every WinHTTP call of the program
// lives in this file, so that winhttp.dll can later be loaded late in one place.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/http_client.h"
#include "core/http_common.h"

namespace korvan {

using namespace http;

namespace {

// Owns one WinHTTP handle (session, connection or request).
class HttpHandle {
 public:
  HttpHandle() = default;
  explicit HttpHandle(HINTERNET h) : h_(h) {}
  ~HttpHandle() { reset(); }
  HttpHandle(HttpHandle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
  HttpHandle& operator=(HttpHandle&& other) noexcept {
    if (this != &other) {
      reset();
      h_ = std::exchange(other.h_, nullptr);
    }
    return *this;
  }
  HttpHandle(const HttpHandle&) = delete;
  HttpHandle& operator=(const HttpHandle&) = delete;

  HINTERNET get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  void reset() {
    if (h_) {
      // Callers report GetLastError() after cleanup has run.
      const DWORD saved = GetLastError();
      WinHttpCloseHandle(std::exchange(h_, nullptr));
      SetLastError(saved);
    }
  }

 private:
  HINTERNET h_ = nullptr;
};

}  // namespace

struct HttpClient::Session {
  HttpHandle handle;
  DWORD stall = 0;  // milliseconds
  HttpTimeouts timeouts;
};

namespace {

DWORD millis(std::chrono::milliseconds ms) {
  return static_cast<DWORD>(std::clamp<std::chrono::milliseconds::rep>(ms.count(), 1, INT_MAX));
}

// Room for host, path and extra information, each with its terminating NUL.
constexpr DWORD kHostRoom = 256;
constexpr DWORD kPathRoom = 2048;
constexpr DWORD kExtraRoom = 2048;

std::wstring queryLocationHeader(HINTERNET request) {
  DWORD bytes = 0;
  WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                      WINHTTP_NO_OUTPUT_BUFFER, &bytes, WINHTTP_NO_HEADER_INDEX);
  if (bytes == 0) return {};
  std::wstring location(bytes / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                           location.data(), &bytes, WINHTTP_NO_HEADER_INDEX)) {
    return {};
  }
  location.resize(bytes / sizeof(wchar_t));
  if (!location.empty() && location.back() == L'\0') location.pop_back();
  return location;
}

// Read as text: the 32-bit numeric query fails or wraps from 4 GiB on, and
// game archives reach that size.
uint64_t queryContentLength(HINTERNET request) {
  wchar_t text[32] = {};
  DWORD bytes = sizeof(text) - sizeof(wchar_t);
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                           text, &bytes, WINHTTP_NO_HEADER_INDEX)) {
    return 0;
  }
  const std::wstring_view length(text, bytes / sizeof(wchar_t));
  wchar_t coding[64] = {};
  bytes = sizeof(coding) - sizeof(wchar_t);
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_TRANSFER_ENCODING, WINHTTP_HEADER_NAME_BY_INDEX,
                           coding, &bytes, WINHTTP_NO_HEADER_INDEX)) {
    // Absent; a value too long for the room is a coding all the same.
    return GetLastError() == ERROR_INSUFFICIENT_BUFFER ? 0 : parseContentLength(length);
  }
  return announcedLength(length, std::wstring_view(coding, bytes / sizeof(wchar_t)));
}

DWORD queryStatus(HINTERNET request) {
  DWORD status = 0;
  DWORD bytes = sizeof(status);
  if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                           WINHTTP_HEADER_NAME_BY_INDEX, &status, &bytes,
                           WINHTTP_NO_HEADER_INDEX)) {
    return 0;
  }
  return status;
}

bool sendGetRequest(const HttpClient::Session* session, const std::wstring& url, HttpHandle& connection,
                    HttpHandle& request, std::wstring* errorOut, const std::wstring& extraHeaders,
                    int redirectsLeft) {
  if (!session) {
    setError(errorOut, kNoSession);
    return false;
  }

  wchar_t host[kHostRoom] = {};
  wchar_t path[kPathRoom] = {};
  wchar_t extra[kExtraRoom] = {};
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof(parts);
  parts.lpszHostName = host;
  parts.dwHostNameLength = kHostRoom;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = kPathRoom;
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = kExtraRoom;
  // WinHTTP cracks only http and https; the scheme check keeps that true
  // whatever the stack accepts.
  if (!isWebScheme(urlScheme(url)) ||
      !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
    setError(errorOut, kInvalidUrl, url);
    return false;
  }

  connection = HttpHandle(WinHttpConnect(session->handle.get(), host, parts.nPort, 0));
  if (!connection) {
    setError(errorOut, kConnectFailed, host);
    return false;
  }

  const std::wstring object = std::wstring(path) + extra;
  request = HttpHandle(WinHttpOpenRequest(connection.get(), L"GET", object.c_str(), nullptr,
                                          WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                          parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!request) {
    setError(errorOut, kRequestFailed);
    return false;
  }
  // The wait for the response headers has its own bound; keep it to ours.
  DWORD headerWait = session->stall;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headerWait, sizeof(headerWait));

  const bool manualRedirect = !extraHeaders.empty();
  if (manualRedirect) {
    DWORD disable = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof(disable));
    if (!WinHttpAddRequestHeaders(request.get(), extraHeaders.c_str(),
                                  static_cast<DWORD>(extraHeaders.size()),
                                  WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
      setError(errorOut, kHeadersFailed);
      return false;
    }
  }

  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                          0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    // The stack refuses to follow a redirect to another scheme; say which.
    const std::wstring location = queryLocationHeader(request.get());
    if (isOtherScheme(location)) {
      setError(errorOut, kInvalidUrl, location);
    } else {
      setError(errorOut, kSendFailed);
    }
    return false;
  }

  const DWORD status = queryStatus(request.get());
  if (isRedirectStatus(status)) {
    // Whether the stack stopped at it or we follow it by hand, a redirect
    // to anything but http or https is refused by name.
    const std::wstring location = queryLocationHeader(request.get());
    if (isOtherScheme(location)) {
      setError(errorOut, kInvalidUrl, location);
      return false;
    }
  }
  if (manualRedirect && isRedirectStatus(status)) {
    if (redirectsLeft <= 0) {
      setError(errorOut, kTooManyRedirects, url);
      return false;
    }
    const std::wstring location = queryLocationHeader(request.get());
    if (location.empty()) {
      setError(errorOut, kRedirectWithoutLocation, url);
      return false;
    }
    request.reset();
    connection.reset();
    return sendGetRequest(session, location, connection, request, errorOut, {}, redirectsLeft - 1);
  }
  if (status != 200) {
    setError(errorOut, statusMessage(static_cast<long>(status), url));
    return false;
  }
  return true;
}

// Hands the response body to `sink` block by block. A read that fails or
// brings nothing before the server said it was done is `readError`; a body
// trickling slower than the low-speed rule allows fails as a stall does.
template <typename Sink>
bool readBody(const HttpClient::Session& session, HINTERNET request, const wchar_t* readError,
              std::wstring* errorOut, Sink&& sink) {
  std::vector<unsigned char> buffer(kBlockSize);
  LowSpeedWatch lowSpeed(session.timeouts.lowSpeedBytes, session.timeouts.lowSpeedWindow);
  uint64_t received = 0;
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) {
      setError(errorOut, kResponseReadFailed);
      return false;
    }
    if (available == 0) return true;
    DWORD got = 0;
    if (!WinHttpReadData(request, buffer.data(), std::min<DWORD>(available, kBlockSize), &got) ||
        got == 0) {
      setError(errorOut, readError);
      return false;
    }
    received += got;
    if (!lowSpeed.check(received)) {
      setError(errorOut, kResponseReadFailed);
      return false;
    }
    if (!sink(buffer.data(), got)) return false;
  }
}

}  // namespace

HttpClient::HttpClient(HttpTimeouts timeouts) {
  HttpHandle handle(WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!handle) return;
  // Requests inherit these. The receive time-out bounds every wait for
  // response bytes, so a server that stops sending fails the transfer.
  WinHttpSetTimeouts(handle.get(), static_cast<int>(millis(timeouts.connect)),
                     static_cast<int>(millis(timeouts.connect)), static_cast<int>(millis(timeouts.stall)),
                     static_cast<int>(millis(timeouts.stall)));
  session_ = std::make_unique<Session>();
  session_->handle = std::move(handle);
  session_->stall = millis(timeouts.stall);
  session_->timeouts = timeouts;
}

HttpClient::~HttpClient() = default;

bool HttpClient::downloadToFile(const std::wstring& url, const std::wstring& targetPath,
                                const DownloadProgressCallback& onProgress, std::wstring* errorOut,
                                const std::wstring& extraHeaders) {
  // Destroyed in reverse order: the target first, then request, then connection.
  HttpHandle connection;
  HttpHandle request;
  if (!sendGetRequest(session_.get(), url, connection, request,
                      errorOut, extraHeaders, kRedirectBudget)) {
    return false;
  }
  DownloadTarget target(targetPath, onProgress);
  if (!target.create(queryContentLength(request.get()), errorOut)) return false;

  return readBody(*session_, request.get(), kDownloadReadFailed, errorOut,
                  [&](const unsigned char* data, DWORD size) {
                    return target.write(data, size, errorOut);
                  }) &&
         target.finish(errorOut);
}

bool HttpClient::getToString(const std::wstring& url, std::string& body, std::wstring* errorOut,
                             const std::wstring& extraHeaders) {
  HttpHandle connection;
  HttpHandle request;
  if (!sendGetRequest(session_.get(), url, connection, request,
                      errorOut, extraHeaders, kRedirectBudget)) {
    return false;
  }
  const uint64_t total = queryContentLength(request.get());
  body.clear();
  if (!readBody(*session_, request.get(), kBodyReadFailed, errorOut, [&](const unsigned char* data, DWORD size) {
        body.append(reinterpret_cast<const char*>(data), size);
        return true;
      }))
    return false;
  // As for downloads: a body cut short of its announced length is no success.
  if (total != 0 && body.size() < total) {
    setError(errorOut, kBodyReadFailed);
    return false;
  }
  return true;
}

namespace {

// A header of the answer as text; empty when absent.
std::wstring queryHeaderText(HINTERNET request, DWORD query) {
  DWORD bytes = 0;
  WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                      &bytes, WINHTTP_NO_HEADER_INDEX);
  if (bytes == 0) return {};
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryHeaders(request, query, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes,
                           WINHTTP_NO_HEADER_INDEX))
    return {};
  text.resize(bytes / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

}  // namespace

bool HttpClient::probe(const std::wstring& url, HttpProbeResult* out, std::wstring* errorOut) {
  if (!session_) {
    setError(errorOut, kNoSession);
    return false;
  }
  wchar_t host[kHostRoom] = {};
  wchar_t path[kPathRoom] = {};
  wchar_t extra[kExtraRoom] = {};
  URL_COMPONENTS parts = {};
  parts.dwStructSize = sizeof(parts);
  parts.lpszHostName = host;
  parts.dwHostNameLength = kHostRoom;
  parts.lpszUrlPath = path;
  parts.dwUrlPathLength = kPathRoom;
  parts.lpszExtraInfo = extra;
  parts.dwExtraInfoLength = kExtraRoom;
  if (!isWebScheme(urlScheme(url)) ||
      !WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
    setError(errorOut, kInvalidUrl, url);
    return false;
  }
  // Declared before the request, so the request closes first.
  HttpHandle connection(WinHttpConnect(session_->handle.get(), host, parts.nPort, 0));
  if (!connection) {
    setError(errorOut, kConnectFailed, host);
    return false;
  }
  const std::wstring object = std::wstring(path) + extra;
  HttpHandle request(WinHttpOpenRequest(connection.get(), L"GET", object.c_str(), nullptr,
                                        WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                        parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!request) {
    setError(errorOut, kRequestFailed);
    return false;
  }
  DWORD headerWait = session_->stall;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headerWait, sizeof(headerWait));
  // Added headers stay on the request when the stack follows a redirect.
  if (!WinHttpAddRequestHeaders(request.get(), kProbeRange, static_cast<DWORD>(-1L),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
    setError(errorOut, kHeadersFailed);
    return false;
  }
  if (!WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA,
                          0, 0, 0) ||
      !WinHttpReceiveResponse(request.get(), nullptr)) {
    const std::wstring location = queryLocationHeader(request.get());
    setError(errorOut, isOtherScheme(location) ? std::wstring(kInvalidUrl) + location : kSendFailed);
    return false;
  }
  const DWORD status = queryStatus(request.get());
  if (isRedirectStatus(status) && isOtherScheme(queryLocationHeader(request.get()))) {
    setError(errorOut, kInvalidUrl, queryLocationHeader(request.get()));
    return false;
  }
  if (!isProbeAnswer(static_cast<long>(status))) {
    setError(errorOut, statusMessage(static_cast<long>(status), url));
    return false;
  }
  *out = probeResult(static_cast<long>(status),
                     queryHeaderText(request.get(), WINHTTP_QUERY_CONTENT_LENGTH),
                     queryHeaderText(request.get(), WINHTTP_QUERY_CONTENT_RANGE),
                     queryHeaderText(request.get(), WINHTTP_QUERY_ACCEPT_RANGES),
                     queryHeaderText(request.get(), WINHTTP_QUERY_ETAG),
                     queryHeaderText(request.get(), WINHTTP_QUERY_LAST_MODIFIED));
  return true;
}

}  // namespace korvan
