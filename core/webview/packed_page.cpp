#include "core/webview/packed_page.h"

#include <libdeflate.h>

#include <cstdint>
#include <memory>

namespace korvan {

namespace {
// A bad length must not become a large allocation.
constexpr uint32_t kLargestPage = 64u << 20;
}  // namespace

std::string unpackPage(const void* stored, size_t size) {
  const auto* bytes = static_cast<const unsigned char*>(stored);
  if (!bytes || size < 4) return {};
  const uint32_t length = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t{bytes[3]} << 24;
  if (length == 0 || length > kLargestPage) return {};
  std::unique_ptr<libdeflate_decompressor, void (*)(libdeflate_decompressor*)> inflater(
      libdeflate_alloc_decompressor(), libdeflate_free_decompressor);
  if (!inflater) return {};
  std::string page(length, '\0');
  // Without an out-count, libdeflate fails a stream that does not fill the page exactly.
  if (libdeflate_deflate_decompress(inflater.get(), bytes + 4, size - 4, page.data(), page.size(), nullptr) !=
      LIBDEFLATE_SUCCESS)
    return {};
  return page;
}

}  // namespace korvan
