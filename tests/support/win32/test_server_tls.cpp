#include <httplib.h>

#include <memory>

namespace korvan::test {

// The Windows build has no TLS server library; its tests skip TLS.
bool selfSignedTlsAvailable() { return false; }
std::unique_ptr<httplib::Server> makeSelfSignedTlsServer() { return nullptr; }

}  // namespace korvan::test
