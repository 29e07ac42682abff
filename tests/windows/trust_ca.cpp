// Makes the Wine test prefix trust the test web server's throw-away CA, the
// way an administrator adds a root on Windows: into the machine's "Root"
// store, where WinHTTP's certificate check looks.
//
//   korvan-trust-ca add CA.pem   trust it (a PEM or DER file), after taking
//                                out the CAs earlier runs added
//   korvan-trust-ca remove       take out every CA this tool added
// Exits with 0 on success, 1 on failure, 2 for bad usage.
#include <windows.h>
#include <wincrypt.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

// The subject every test CA carries (tests/support/nginx/serve.sh).
constexpr wchar_t kSubject[] = L"Korvan test CA";

HCERTSTORE openRoot() {
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
}

void removeOurs(HCERTSTORE store) {
  // Each deletion frees the context found, so every search starts over.
  while (PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_STR_W,
                                                          kSubject, nullptr)) {
    if (!CertDeleteCertificateFromStore(found)) break;
  }
}

// The certificate's DER bytes: PEM decoded, anything else taken as DER.
std::vector<BYTE> readCertificate(const wchar_t* path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (text.find("-----BEGIN") == std::string::npos) return {text.begin(), text.end()};
  DWORD size = 0;
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, nullptr, &size,
                            nullptr, nullptr))
    return {};
  std::vector<BYTE> der(size);
  if (!CryptStringToBinaryA(text.data(), static_cast<DWORD>(text.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                            &size, nullptr, nullptr))
    return {};
  der.resize(size);
  return der;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (!((command == L"add" && argc == 3) || (command == L"remove" && argc == 2))) {
    std::fputs("usage: korvan-trust-ca add CA.pem | remove\n", stderr);
    return 2;
  }
  const HCERTSTORE store = openRoot();
  if (!store) {
    std::fprintf(stderr, "korvan-trust-ca: cannot open the Root store (error %lu)\n", GetLastError());
    return 1;
  }
  removeOurs(store);
  int code = 0;
  if (command == L"add") {
    const std::vector<BYTE> der = readCertificate(argv[2]);
    if (der.empty() || !CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(),
                                                         static_cast<DWORD>(der.size()),
                                                         CERT_STORE_ADD_REPLACE_EXISTING, nullptr)) {
      std::fprintf(stderr, "korvan-trust-ca: cannot add the certificate (error %lu)\n", GetLastError());
      code = 1;
    }
  }
  CertCloseStore(store, 0);
  return code;
}
