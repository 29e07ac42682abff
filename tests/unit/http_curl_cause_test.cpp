// The libcurl backend's codes as failure causes: the classes a player's
// hint and the log rely on, and the code kept whatever the class.
#include <curl/curl.h>
#include <gtest/gtest.h>

#include "core/http/http_common.h"

namespace korvan {
namespace {

TEST(CurlFailureCause, CodesToKinds) {
  const struct {
    CURLcode code;
    FailureKind kind;
  } rows[] = {
      {CURLE_COULDNT_CONNECT, FailureKind::ConnectionRefused},
      {CURLE_COULDNT_RESOLVE_HOST, FailureKind::NameNotResolved},
      {CURLE_COULDNT_RESOLVE_PROXY, FailureKind::NameNotResolved},
      {CURLE_PEER_FAILED_VERIFICATION, FailureKind::CertificateUntrusted},
      {CURLE_SSL_CACERT_BADFILE, FailureKind::CertificateUntrusted},
      {CURLE_SSL_ISSUER_ERROR, FailureKind::CertificateUntrusted},
      {CURLE_OPERATION_TIMEDOUT, FailureKind::TimedOut},
      {CURLE_RECV_ERROR, FailureKind::Unknown},
      {CURLE_SSL_CONNECT_ERROR, FailureKind::Unknown},
      {CURLE_ABORTED_BY_CALLBACK, FailureKind::Unknown},  // only our own watch says why
  };
  for (const auto& row : rows) {
    const FailureCause cause = http::stackFailureCause(row.code);
    EXPECT_EQ(failureKindName(cause.kind), failureKindName(row.kind)) << curl_easy_strerror(row.code);
    EXPECT_EQ(cause.source, "curl");
    EXPECT_EQ(cause.code, row.code);
  }
}

}  // namespace
}  // namespace korvan
