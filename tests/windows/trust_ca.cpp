// Makes the Wine test prefix trust the test web server's throw-away CA, as
// an administrator adds a root on Windows: into the machine's "Root" store,
// where WinHTTP's certificate check looks.
//
//   korvan-trust-ca add CA.pem   trust it (a PEM or DER file), after taking
//                                out the CAs earlier runs added
//   korvan-trust-ca remove       take out every CA this tool added
// Exits with 0 on success, 1 on failure, 2 for bad usage.
//
// Wine keeps the machine's roots under a volatile registry key, below which
// its store cannot create the lasting key a new certificate would get; so
// the certificate is written as Windows stores it (a "Blob" value under its
// SHA-1 thumbprint), volatile as well: it lasts until the Wine server stops.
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
constexpr wchar_t kRootKey[] = L"Software\\Microsoft\\SystemCertificates\\Root\\Certificates\\";

// The registry key a certificate is kept under: its SHA-1 thumbprint in hex.
std::wstring keyOf(PCCERT_CONTEXT cert) {
  BYTE hash[20] = {};
  DWORD size = sizeof(hash);
  if (!CertGetCertificateContextProperty(cert, CERT_SHA1_HASH_PROP_ID, hash, &size)) return {};
  std::wstring key = kRootKey;
  for (DWORD i = 0; i < size; ++i) {
    wchar_t hex[3];
    std::swprintf(hex, 3, L"%02X", hash[i]);
    key += hex;
  }
  return key;
}

void removeOurs(HCERTSTORE store) {
  PCCERT_CONTEXT found = nullptr;
  while ((found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_SUBJECT_STR_W, kSubject, found))) {
    const std::wstring key = keyOf(found);
    if (!key.empty()) RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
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

// Writes the certificate into the machine's Root store; false with a reason
// on standard error.
bool addToRoot(const std::vector<BYTE>& der) {
  PCCERT_CONTEXT cert =
      CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size()));
  if (!cert) {
    std::fprintf(stderr, "korvan-trust-ca: not a certificate (error %lu)\n", GetLastError());
    return false;
  }
  const std::wstring key = keyOf(cert);
  DWORD blobSize = 0;
  bool ok = !key.empty() && CertSerializeCertificateStoreElement(cert, 0, nullptr, &blobSize);
  std::vector<BYTE> blob(blobSize);
  ok = ok && CertSerializeCertificateStoreElement(cert, 0, blob.data(), &blobSize);
  CertFreeCertificateContext(cert);
  if (!ok) {
    std::fprintf(stderr, "korvan-trust-ca: cannot serialize the certificate (error %lu)\n", GetLastError());
    return false;
  }
  HKEY handle = nullptr;
  LONG rc = RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, REG_OPTION_VOLATILE, KEY_SET_VALUE,
                            nullptr, &handle, nullptr);
  if (rc == ERROR_SUCCESS) {
    rc = RegSetValueExW(handle, L"Blob", 0, REG_BINARY, blob.data(), blobSize);
    RegCloseKey(handle);
  }
  if (rc != ERROR_SUCCESS) std::fprintf(stderr, "korvan-trust-ca: cannot write the Root store (error %ld)\n", rc);
  return rc == ERROR_SUCCESS;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring command = argc > 1 ? argv[1] : L"";
  if (!((command == L"add" && argc == 3) || (command == L"remove" && argc == 2))) {
    std::fputs("usage: korvan-trust-ca add CA.pem | remove\n", stderr);
    return 2;
  }
  // Opening the store also makes Wine lay out its roots' key.
  const HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (!store) {
    std::fprintf(stderr, "korvan-trust-ca: cannot open the Root store (error %lu)\n", GetLastError());
    return 1;
  }
  removeOurs(store);
  CertCloseStore(store, 0);
  if (command == L"remove") return 0;
  const std::vector<BYTE> der = readCertificate(argv[2]);
  if (der.empty()) {
    std::fputs("korvan-trust-ca: cannot read the certificate\n", stderr);
    return 1;
  }
  return addToRoot(der) ? 0 : 1;
}
