// SHA-256 through CNG. bcrypt.dll is not a KnownDLL: a program that runs
// from a folder others write to (the installer stub) must load it late,
// from System32; korvan-pack imports it directly.
#include <windows.h>
// After windows.h, whose types it uses.
#include <bcrypt.h>

#include "core/os/sha256.h"
#include "core/os/unique_handle.h"

namespace korvan {

namespace {

struct DestroyHash {
  void operator()(BCRYPT_HASH_HANDLE h) const { BCryptDestroyHash(h); }
};
using HashHandle = UniqueHandle<BCRYPT_HASH_HANDLE, DestroyHash>;

// One provider for the process, opened on first use; CNG's handles may be
// shared between threads.
BCRYPT_ALG_HANDLE provider() {
  static const BCRYPT_ALG_HANDLE handle = [] {
    BCRYPT_ALG_HANDLE h = nullptr;
    return BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, BCRYPT_SHA256_ALGORITHM, nullptr, 0))
               ? h
               : nullptr;
  }();
  return handle;
}

HashHandle newHash() {
  BCRYPT_HASH_HANDLE h = nullptr;
  const BCRYPT_ALG_HANDLE alg = provider();
  if (!alg || !BCRYPT_SUCCESS(BCryptCreateHash(alg, &h, nullptr, 0, nullptr, 0, 0))) return {};
  return HashHandle(h);
}

}  // namespace

struct Sha256::State {
  HashHandle hash = newHash();
  bool good = static_cast<bool>(hash);
};

Sha256::Sha256() : state_(std::make_unique<State>()) {}
Sha256::~Sha256() = default;
Sha256::Sha256(Sha256 &&) noexcept = default;
Sha256 &Sha256::operator=(Sha256 &&) noexcept = default;

void Sha256::update(const void *data, size_t size) {
  auto *bytes = static_cast<const unsigned char *>(data);
  // BCryptHashData takes a ULONG count.
  constexpr size_t kMaxCall = size_t{1} << 30;
  while (state_->good && size > 0) {
    const ULONG n = static_cast<ULONG>(size < kMaxCall ? size : kMaxCall);
    state_->good =
        BCRYPT_SUCCESS(BCryptHashData(state_->hash.get(), const_cast<PUCHAR>(bytes), n, 0));
    bytes += n;
    size -= n;
  }
}

bool Sha256::finish(Sha256Digest *out) {
  const bool ok =
      state_->good && BCRYPT_SUCCESS(BCryptFinishHash(state_->hash.get(), out->data(),
                                                      static_cast<ULONG>(out->size()), 0));
  // A finished CNG hash takes no more data: start a new one.
  state_->hash = newHash();
  state_->good = static_cast<bool>(state_->hash);
  return ok;
}

}  // namespace korvan
