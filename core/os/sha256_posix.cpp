// SHA-256 through OpenSSL's EVP interface, which picks the SHA-NI, AVX2 or
// plain code for the processor at run time.
#include <openssl/evp.h>

#include "core/os/sha256.h"
#include "core/os/unique_handle.h"

namespace korvan {

namespace {
struct FreeContext {
  void operator()(EVP_MD_CTX *c) const { EVP_MD_CTX_free(c); }
};

// Fetched once: EVP_sha256() makes every init look the implementation up
// again under the provider store's lock, which extraction's workers, one
// hash per entry, would queue on.
const EVP_MD *sha256Method() {
  static EVP_MD *const fetched = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
  return fetched ? fetched : EVP_sha256();
}
}  // namespace

struct Sha256::State {
  UniqueHandle<EVP_MD_CTX *, FreeContext> context{EVP_MD_CTX_new()};
  bool good = context && EVP_DigestInit_ex(context.get(), sha256Method(), nullptr) == 1;
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256 &&) noexcept = default;
Sha256 &Sha256::operator=(Sha256 &&) noexcept = default;

void Sha256::update(const void *data, size_t size) {
  if (state_->good && size > 0)
    state_->good = EVP_DigestUpdate(state_->context.get(), data, size) == 1;
}

bool Sha256::finish(Sha256Digest *out) {
  unsigned int length = 0;
  const bool ok = state_->good &&
                  EVP_DigestFinal_ex(state_->context.get(), out->data(), &length) == 1 &&
                  length == out->size();
  state_->good = EVP_DigestInit_ex(state_->context.get(), sha256Method(), nullptr) == 1;
  return ok;
}

}  // namespace korvan
