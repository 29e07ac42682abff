// The WinHTTP backend, used synchronously. Every WinHTTP call of the program
// lives in this file, so that winhttp.dll can later be loaded late in one place.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "core/http/http_common.h"
#include "core/http/http_messages.h"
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
  head.acceptRanges = queryHeaderText(request, WINHTTP_QUERY_ACCEPT_RANGES);
  head.etag = queryHeaderText(request, WINHTTP_QUERY_ETAG);
  head.lastModified = queryHeaderText(request, WINHTTP_QUERY_LAST_MODIFIED);
  head.contentEncoding = queryHeaderText(request, WINHTTP_QUERY_CONTENT_ENCODING);
  return head;
}

// The stack's last error as a failure cause.
FailureCause lastErrorCause() { return stackFailureCause(static_cast<long>(GetLastError())); }

// Moves the body into the sink block by block, as it arrives. A read that
// fails or brings nothing before the server said it was done is a failed
// read; a body trickling slower than the low-speed rule allows fails as a
// stall does. Each read asks for no more than is available: a larger read
// waits until it is filled (Wine's does), and a trickle would then never
// reach the low-speed rule.
bool readBody(const HttpTimeouts& timeouts, const TransferGate* gate, HINTERNET request,
              BodySink& sink, Failure* errorOut) {
  std::vector<unsigned char> buffer(kBlockSize);
  LowSpeedWatch lowSpeed(timeouts);
  uint64_t received = 0;
  for (;;) {
    // Held: let go of the connection between two reads.
    if (isHeld(gate)) return sink.breakOff(BodyBreak::Stack, errorOut);
    DWORD available = 0;
    if (!WinHttpQueryDataAvailable(request, &available)) {
      return breakOffWith(sink, BodyBreak::Stack, lastErrorCause(), errorOut);
    }
    if (available == 0) return sink.finish(errorOut);
    DWORD got = 0;
    if (!WinHttpReadData(request, buffer.data(), std::min<DWORD>(available, kBlockSize), &got) ||
        got == 0) {
      return breakOffWith(sink, BodyBreak::Read, lastErrorCause(), errorOut);
    }
    received += got;
    if (!lowSpeed.check(received)) {
      // Our own watch, reported as the stack's time-out would be.
      return breakOffWith(sink, BodyBreak::Stack,
                          {FailureKind::TimedOut, "WinHTTP", ERROR_WINHTTP_TIMEOUT}, errorOut);
    }
    if (!sink.write(buffer.data(), got, errorOut)) return false;
  }
}

// A session: requests inherit its time-outs.
struct WinHttpSession final : HttpClient::Session {
  WinHttpSession(const HttpTimeouts& t, HttpHandle h) : Session(t), handle(std::move(h)) {}
  bool fetch(const Request& request, BodySink& sink, Failure* errorOut) const override;

  HttpHandle handle;
};

// The connection and request for one GET of `url`, the wait for its headers
// bounded by our stall time. `connection` is declared by the caller before
// `request`, so the request closes first.
bool openGet(const WinHttpSession& session, const std::wstring& url, HttpHandle& connection,
             HttpHandle& request, Failure* errorOut) {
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
  const std::wstring target = withoutFragment(url);
  if (!isWebScheme(urlScheme(url)) ||
      !WinHttpCrackUrl(target.c_str(), static_cast<DWORD>(target.size()), 0, &parts)) {
    setError(errorOut, Failure(msg::kHttpInvalidUrl).arg("url", url));
    return false;
  }

  connection.reset(WinHttpConnect(session.handle.get(), host, parts.nPort, 0));
  if (!connection) {
    setError(errorOut, Failure(msg::kHttpConnect).arg("host", host).because(lastErrorCause()));
    return false;
  }

  const std::wstring object = std::wstring(path) + extra;
  request.reset(WinHttpOpenRequest(connection.get(), L"GET", object.c_str(), nullptr,
                                   WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                   parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0));
  if (!request) {
    setError(errorOut, Failure(msg::kHttpRequest).because(lastErrorCause()));
    return false;
  }
  // The wait for the response headers has its own bound; keep it to ours.
  DWORD headerWait = static_cast<DWORD>(timeoutMillis(session.timeouts.stall));
  WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headerWait, sizeof(headerWait));
  return true;
}

// Sends the request for `url` and waits for the answer's headers.
bool sendAndReceive(HINTERNET request, const std::wstring& url, Failure* errorOut) {
  if (WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
      WinHttpReceiveResponse(request, nullptr))
    return true;
  const DWORD failure = GetLastError();
  const FailureCause cause = stackFailureCause(static_cast<long>(failure));
  // The stack refuses to follow a redirect to another scheme; say which.
  const std::wstring location = queryHeaderText(request, WINHTTP_QUERY_LOCATION);
  if (isOtherScheme(location)) {
    setError(errorOut, Failure(msg::kHttpInvalidUrl).arg("url", location).because(cause));
  } else if (failure == ERROR_WINHTTP_REDIRECT_FAILED) {
    // Past the stack's own limit: a redirect loop.
    setError(errorOut, Failure(msg::kHttpRedirects).arg("url", url).because(cause));
  } else {
    setError(errorOut, Failure(msg::kHttpSend).because(cause));
  }
  return false;
}

bool get(const WinHttpSession& session, const Request& req, BodySink& sink, Failure* errorOut,
         int redirectsLeft) {
  HttpHandle connection;
  HttpHandle request;
  if (!openGet(session, req.url, connection, request, errorOut)) return false;

  if (req.byHand) {
    DWORD disable = WINHTTP_DISABLE_REDIRECTS;
    WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &disable, sizeof(disable));
  }
  // Added headers stay on the request when the stack follows a redirect.
  const std::wstring headers =
      req.headers.empty() ? std::wstring(kIdentityHeader) : req.headers + L"\r\n" + kIdentityHeader;
  if (!WinHttpAddRequestHeaders(request.get(), headers.c_str(), static_cast<DWORD>(headers.size()),
                                WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE)) {
    setError(errorOut, Failure(msg::kHttpHeaders).because(lastErrorCause()));
    return false;
  }

  // Held before it is sent: nothing to let go of yet.
  if (isHeld(session.gate)) {
    setError(errorOut, msg::kHttpSend);
    return false;
  }
  if (!sendAndReceive(request.get(), req.url, errorOut)) return false;

  const auto status = static_cast<long>(queryStatus(request.get()));
  const std::wstring location =
      isRedirectStatus(status) ? queryHeaderText(request.get(), WINHTTP_QUERY_LOCATION) : std::wstring();
  switch (redirectStep(status, location, req.url, req.byHand, redirectsLeft, errorOut)) {
    case RedirectStep::Fail:
      return false;
    case RedirectStep::Follow:
      request.reset();
      connection.reset();
      return get(session, Request{location, {}, false}, sink, errorOut, redirectsLeft - 1);
    case RedirectStep::None:
      break;
  }
  if (!sink.open(responseHead(request.get(), status, req.url), errorOut)) return false;
  return readBody(session.timeouts, session.gate, request.get(), sink, errorOut);
}

bool WinHttpSession::fetch(const Request& request, BodySink& sink, Failure* errorOut) const {
  return get(*this, request, sink, errorOut, kRedirectBudget);
}

}  // namespace

FailureCause http::stackFailureCause(long code) {
  FailureKind kind = FailureKind::Unknown;
  switch (code) {
    case ERROR_WINHTTP_CANNOT_CONNECT:
      kind = FailureKind::ConnectionRefused;
      break;
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      kind = FailureKind::NameNotResolved;
      break;
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
      kind = FailureKind::CertificateUntrusted;
      break;
    case ERROR_WINHTTP_TIMEOUT:
    case WSAETIMEDOUT:  // Winsock's own code, which some stacks (Wine's) pass through
      kind = FailureKind::TimedOut;
      break;
    default:
      break;
  }
  return {kind, "WinHTTP", code};
}

std::unique_ptr<HttpClient::Session> http::openSession(const HttpTimeouts& timeouts) {
  HttpHandle handle(WinHttpOpen(kUserAgent, WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY,
                                WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!handle) return nullptr;
  // Requests inherit these. The receive time-out bounds every wait for
  // response bytes, so a server that stops sending fails the transfer.
  const int connect = timeoutMillis(timeouts.connect);
  const int stall = timeoutMillis(timeouts.stall);
  WinHttpSetTimeouts(handle.get(), connect, connect, stall, stall);
  return std::make_unique<WinHttpSession>(timeouts, std::move(handle));
}

}  // namespace korvan
