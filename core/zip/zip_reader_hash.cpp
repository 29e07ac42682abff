// ZipReader::hashEntries, apart from the rest of the reader: the installer
// stub hashes only through extraction's own steps and links none of this.
#include "core/zip/entry_decoder.h"
#include "core/zip/zip_reader.h"

namespace korvan {

std::vector<uint32_t> ZipReader::hashEntries(const std::vector<uint32_t>& indexes,
                                             std::vector<Sha256Digest>* digests,
                                             const std::function<void(size_t)>& checked,
                                             unsigned workers) {
  digests->assign(indexes.size(), Sha256Digest{});
  return decodeEntries(
      indexes,
      [digests](EntryDecoder& decoder, EntryInput& in, const EntryFacts& facts, size_t job) {
        struct Hashing final : DecodedBytesObserver {
          Sha256 hash;
          void see(const unsigned char* data, size_t count) override { hash.update(data, count); }
        } hashing;
        EntrySink sink;
        sink.observer = &hashing;
        return decoder.decode(in, facts, &sink) && hashing.hash.finish(&(*digests)[job]);
      },
      checked, workers);
}

}  // namespace korvan
