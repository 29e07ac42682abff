// The WinHTTP backend, used synchronously. Every WinHTTP call of the program
// lives in this file, so that winhttp.dll can later be loaded late in one place.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "core/http/http_client.h"
#include "core/http/http_common.h"
#include "core/os/unique_handle_win32.h"

namespace korvan {

using namespace http;

namespace {

struct CloseInternet {
  void operator()(HINTERNET handle) const {
    KeepLastError keep;
    WinHttpCloseHandle(handle);
  }
};
// A session, connection or request.
using HttpHandle = UniqueHandle<HINTERNET, CloseInternet>;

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

// The URL that answered, after the redirects the stack followed.
std::wstring queryFinalUrl(HINTERNET request, const std::wstring& fallback) {
  DWORD bytes = 0;
  WinHttpQueryOption(request, WINHTTP_OPTION_URL, nullptr, &bytes);
  if (bytes == 0) return fallback;
  std::wstring text(bytes / sizeof(wchar_t), L'\0');
  if (!WinHttpQueryOption(request, WINHTTP_OPTION_URL, text.data(), &bytes)) return fallback;
  text.resize(bytes / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text.empty() ? fallback : text;
}

ResponseHead responseHead(HINTERNET request, long status, const std::wstring& url) {
  ResponseHead head;
  head.status = status;
  head.url = url;
  head.finalUrl = queryFinalUrl(request, url);
  // Read as text: the 32-bit numeric query fails or wraps from 4 GiB on, and
  // game archives reach that size.
  head.contentLength = queryHeaderText(request, WINHTTP_QUERY_CONTENT_LENGTH);
  head.transferEncoding = queryHeaderText(request, WINHTTP_QUERY_TRANSFER_ENCODING);
  head.contentRange = queryHeaderText(request, WINHTTP_QUERY_CONTENT_RANGE);
  head.etag = queryHeaderText(request, WINHTTP_QUERY_ETAG);
  head.lastModified = queryHeaderText(request, WINHTTP_QUERY_LAST_MODIFIED);
  return head;
}

// Moves the body into the sink block by block. A read that fails or brings
// nothing before the server said it was done is a failed read; a body
// trickling slower than the low-speed rule allows fails as a stall does.
bool readBody(const HttpClient::Session& session, HINTERNET request, BodySink& sink,
              std::wstring* errorOut) {
  std::vector<unsigned char> buffer(kBlockSize);
  LowSpeedWatch lowSpeed(session.timeouts.lowSpeedBytes, session.timeouts.lowSpeedWindow);
  uint64_t received = 0;
  for (;;) {
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) return sink.breakOff(BodyBreak::Stack, errorOut);
    if (available == 0) return sink.finish(errorOut);
    DWORD got = 0;
    if (!WinHttpReadData(request, buffer.data(), std::min<DWORD>(available, kBlockSize), &got) ||
        got == 0) {
      return sink.breakOff(BodyBreak::Read, errorOut);
    }
    received += got;
    if (!lowSpeed.check(received)) return sink.breakOff(BodyBreak::Stack, errorOut);
    if (!sink.write(buffer.data(), got, errorOut)) return false;
  }
}

// The connection and request for one GET of `url`, the wait for its headers
// bounded by our stall time. `connection` is declared by the caller before
// `request`, so the request closes first.
bool openGet(const HttpClient::Session* session, const std::wstring& url, HttpHandle& connection,
             HttpHandle& request, std::wstring* errorOut) {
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

  connection.reset(WinHttpConnect(session->handle.get(), host, parts.nPort, 0));
  if (!connection) {
    setError(errorOut, kConnectFailed, host);
    return false;
  }

  const std::wstring object = std::wstring(path) + extra;
  request.reset(WinHttpOpenRequest(connection.get(), L"GET", object.c_str(), nullptr,
                                   WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                   parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!request) {
    setError(errorOut, kRequestFailed);
    return false;
  }
  // The wait for the response headers has its own bound; keep it to ours.
  DWORD headerWait = session->stall;
  WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headerWait, sizeof(headerWait));
  return true;
}

// Sends the request and waits for the answer's headers.
bool sendAndReceive(HINTERNET request, std::wstring* errorOut) {
  if (WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
      WinHttpReceiveResponse(request, nullptr))
    return true;
  // The stack refuses to follow a redirect to another scheme; say which.
  const std::wstring location = queryLocationHeader(request);
  if (isOtherScheme(location)) {
    setError(errorOut, kInvalidUrl, location);
  } else {
    setError(errorOut, kSendFailed);
  }
  return false;
}

bool fetch(const HttpClient::Session* session, const Request& req, BodySink& sink,
           std::wstring* errorOut, int redirectsLeft) {
  HttpHandle connection;
  HttpHandle request;
  if (!openGet(session, req.url, connection, request, errorOut)) return false;

  if (req.byHand) {
    DWORD disable = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof(disable));
  }
  // Added headers stay on the request when the stack follows a redirect.
  if (!req.headers.empty() &&
      !WinHttpAddRequestHeaders(request.get(), req.headers.c_str(), static_cast<DWORD>(req.headers.size()),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
    setError(errorOut, kHeadersFailed);
    return false;
  }

  if (!sendAndReceive(request.get(), errorOut)) return false;

  const auto status = static_cast<long>(queryStatus(request.get()));
  const std::wstring location = isRedirectStatus(status) ? queryLocationHeader(request.get()) : std::wstring();
  switch (redirectStep(status, location, req.url, req.byHand, redirectsLeft, errorOut)) {
    case RedirectStep::Fail:
      return false;
    case RedirectStep::Follow:
      request.reset();
      connection.reset();
      return fetch(session, Request{location, {}, false}, sink, errorOut, redirectsLeft - 1);
    case RedirectStep::None:
      break;
  }
  if (!sink.open(responseHead(request.get(), status, req.url), errorOut)) return false;
  return readBody(*session, request.get(), sink, errorOut);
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

bool http::fetchWithRedirects(const HttpClient::Session* session, const Request& request,
                              BodySink& sink, std::wstring* errorOut) {
  return fetch(session, request, sink, errorOut, kRedirectBudget);
}

std::chrono::milliseconds http::resumeBackoff(const HttpClient::Session* session) {
  return session ? session->timeouts.resumeBackoff : std::chrono::milliseconds(0);
}

bool HttpClient::probe(const std::wstring& url, HttpProbeResult* out, std::wstring* errorOut) {
  HttpHandle connection;
  HttpHandle request;
  if (!openGet(session_.get(), url, connection, request, errorOut)) return false;
  // Added headers stay on the request when the stack follows a redirect.
  if (!WinHttpAddRequestHeaders(request.get(), kProbeRange, static_cast<DWORD>(-1L),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
    setError(errorOut, kHeadersFailed);
    return false;
  }
  if (!sendAndReceive(request.get(), errorOut)) return false;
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
