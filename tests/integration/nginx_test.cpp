// The downloader against a real web server: Debian's nginx on loopback,
// natively started by the test, under Wine by the test script (whose prefix
// then trusts the server's CA).
#include <gtest/gtest.h>

#include <string>

#include "core/http/http_client.h"
#include "core/http/http_test_trust.h"
#include "core/os/text.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"

namespace korvan {
namespace {

using test::NginxServer;
using test::TempDir;

// Keeps what arrives; declines a head that is not a 206 when told to.
class Keeper : public RangeReceiver {
 public:
  bool only206 = false;
  bool head(const HttpProbeResult& answer, Failure*) override {
    heads.push_back(answer);
    return !only206 || answer.status == 206;
  }
  bool bytes(const unsigned char* data, size_t count, Failure*) override {
    body.append(reinterpret_cast<const char*>(data), count);
    return true;
  }
  std::vector<HttpProbeResult> heads;
  std::string body;
};

// Every client made while it lives trusts the server's CA (natively; under
// Wine the prefix's root store already does).
class TrustedCa {
 public:
  explicit TrustedCa(const NginxServer& server) { trustCaForTests(utf8ToWide(server.caFile().string())); }
  ~TrustedCa() { trustCaForTests({}); }
  TrustedCa(const TrustedCa&) = delete;
  TrustedCa& operator=(const TrustedCa&) = delete;
};

class NginxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!NginxServer::available())
      GTEST_SKIP() << "no nginx (natively: not installed; under Wine: the test script started none)";
    body_.resize(3 * 1024 * 1024 + 17);
    for (size_t i = 0; i < body_.size(); ++i) body_[i] = static_cast<char>((i * 131) ^ (i >> 9));
    test::writeBytes(root_.path() / "game.zip", body_);
  }
  TempDir root_;
  TempDir target_;
  std::string body_;
};

TEST_F(NginxTest, ADownloadArrivesWholeAndTheServerAllowsResumingIt) {
  NginxServer server(root_.path());
  ASSERT_TRUE(server.running()) << server.error();
  HttpClient client;
  Failure err;
  ASSERT_TRUE(
      client.downloadToFile(server.wideUrl("game.zip", false), target_.file("game.zip"), {}, &err))
      << wideToUtf8(err.text());
  EXPECT_EQ(test::readBytes(target_.file("game.zip")), body_);
  EXPECT_EQ(server.bytesServed(), body_.size());

  HttpProbeResult probe;
  ASSERT_TRUE(client.probe(server.wideUrl("game.zip", false), &probe, &err));
  EXPECT_EQ(probe.status, 206);
  EXPECT_TRUE(probe.rangeAnswered);
  EXPECT_EQ(probe.length, body_.size());
  EXPECT_FALSE(probe.etag.empty());
  EXPECT_NE(probe.etag.rfind(L"W/", 0), 0u) << "nginx's ETag for a static file is strong";
}

TEST_F(NginxTest, HttpsFromACaNobodyTrustsIsRefusedBeforeAnyByte) {
  NginxServer server(root_.path());
  ASSERT_TRUE(server.running()) << server.error();
  std::vector<std::wstring> urls{server.untrustedUrl("game.zip")};
#ifndef _WIN32
  // Natively the server's own CA is trusted only through the tests' setting.
  urls.push_back(server.wideUrl("game.zip"));
#endif
  for (const auto& url : urls) {
    HttpClient client;
    Failure err;
    EXPECT_FALSE(client.downloadToFile(url, target_.file("game.zip"), {}, &err)) << wideToUtf8(url);
    EXPECT_EQ(server.bytesServed(), 0u);
    EXPECT_FALSE(std::filesystem::exists(target_.path() / "game.zip"));
  }
}

TEST_F(NginxTest, HttpsFromTheTrustedCaDownloads) {
  NginxServer server(root_.path());
  ASSERT_TRUE(server.running()) << server.error();
  TrustedCa trust(server);
  HttpClient client;
  Failure err;
  ASSERT_TRUE(client.downloadToFile(server.wideUrl("game.zip"), target_.file("game.zip"), {}, &err))
      << wideToUtf8(err.text());
  EXPECT_TRUE(test::readBytes(target_.file("game.zip")) == body_);
}

TEST_F(NginxTest, RangesOverHttpsStreamTheFileAndIfRangeCatchesAChange) {
  NginxServer server(root_.path());
  ASSERT_TRUE(server.running()) << server.error();
  TrustedCa trust(server);
  HttpClient client;
  const std::wstring url = server.wideUrl("game.zip");
  Failure err;

  // The tail, as an archive's directory is read: the total and a validator
  // to hold the rest to.
  Keeper tail;
  ASSERT_EQ(client.getRange(url, 70'000, 0, L"", tail, &err, true), RangeEnd::Done)
      << wideToUtf8(err.text());
  ASSERT_EQ(tail.heads.size(), 1u);
  const HttpProbeResult& head = tail.heads[0];
  EXPECT_EQ(streamVerdict(head), StreamVerdict::Streams);
  EXPECT_EQ(head.first, body_.size() - 70'000);
  EXPECT_EQ(head.length, body_.size());
  EXPECT_TRUE(tail.body == body_.substr(body_.size() - 70'000));
  const std::wstring validator = strongValidator(head);
  ASSERT_FALSE(validator.empty());

  // From an odd offset to the end, byte for byte.
  Keeper rest;
  ASSERT_EQ(client.getRange(url, 123'457, HttpClient::kRangeToEnd, validator, rest, &err),
            RangeEnd::Done)
      << wideToUtf8(err.text());
  EXPECT_EQ(rest.heads.at(0).status, 206);
  EXPECT_TRUE(rest.body == body_.substr(123'457));

  // The file changed: the old validator gets the whole new file, which the
  // receiver may decline at its head.
  body_[0] ^= 0x5A;
  test::writeBytes(server.root() / "game.zip", body_ + "new");
  Keeper stale;
  stale.only206 = true;
  err = {};
  EXPECT_EQ(client.getRange(url, 123'457, HttpClient::kRangeToEnd, validator, stale, &err), RangeEnd::Declined);
  EXPECT_TRUE(err.empty()) << wideToUtf8(err.text());
  ASSERT_EQ(stale.heads.size(), 1u);
  EXPECT_EQ(stale.heads[0].status, 200);
  EXPECT_EQ(stale.heads[0].length, body_.size() + 3);
  EXPECT_NE(strongValidator(stale.heads[0]), validator);
}

}  // namespace
}  // namespace korvan
