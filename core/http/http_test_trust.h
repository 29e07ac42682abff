// A seam for the tests only: trust a certificate authority (a PEM file) on
// every request made in this process from now on, so that tests
// can download over HTTPS from a loopback server with a throw-away CA. The
// product never calls it and reads no setting for it. The libcurl backend
// applies it to each transfer, in place of the system's bundle; on Windows the system's root store decides
// (a test adds its CA there), and this is ignored.
#pragma once

#include <string>

namespace korvan {

// An empty path trusts only what the system trusts again.
void trustCaForTests(const std::wstring& pemPath);

}  // namespace korvan
