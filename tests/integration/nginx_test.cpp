// The downloader against a real web server: Debian's nginx on loopback.
#include <gtest/gtest.h>

#include <string>

#include "core/http/http_client.h"
#include "core/os/text.h"
#include "tests/support/nginx_server.h"
#include "tests/support/temp_dir.h"

namespace korvan {
namespace {

using test::NginxServer;
using test::TempDir;

class NginxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!NginxServer::available()) GTEST_SKIP() << "nginx is not installed";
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
  std::wstring err;
  ASSERT_TRUE(client.downloadToFile(server.wideUrl("game.zip", false), target_.file("game.zip"), {}, &err))
      << wideToUtf8(err);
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
  HttpClient client;
  std::wstring err;
  EXPECT_FALSE(client.downloadToFile(server.wideUrl("game.zip"), target_.file("game.zip"), {}, &err));
  EXPECT_EQ(server.bytesServed(), 0u);
  EXPECT_FALSE(std::filesystem::exists(target_.path() / "game.zip"));
}

}  // namespace
}  // namespace korvan
