#include "core/zip/layout.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "core/zip/zip_directory.h"

namespace korvan {

namespace {

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const unsigned char* p) { return le16(p) | static_cast<uint32_t>(le16(p + 2)) << 16; }
uint64_t le64(const unsigned char* p) { return le32(p) | static_cast<uint64_t>(le32(p + 4)) << 32; }

// The directory's records, one call of `seen` per entry in directory order:
// its header, its place (the zip64 values where a field is full; data not
// known yet) and its name's length. False for a record that does not fit,
// or for records that do not fill the directory exactly.
template <typename Seen>
bool parseDirectory(const unsigned char* dir, size_t dirSize, uint64_t count, Seen&& seen) {
  size_t at = 0;
  for (uint64_t i = 0; i < count; ++i) {
    if (dirSize - at < 46 || le32(dir + at) != 0x02014b50) return false;
    const unsigned char* h = dir + at;
    uint64_t comp = le32(h + 20), plain = le32(h + 24), local = le32(h + 42);
    const size_t nameLen = le16(h + 28), extraLen = le16(h + 30), commentLen = le16(h + 32);
    if (dirSize - at - 46 < nameLen + extraLen + commentLen) return false;
    // Zip64: the full values follow, in this order, for the fields that are full.
    const unsigned char* x = h + 46 + nameLen;
    for (size_t k = 0; k + 4 <= extraLen;) {
      const uint16_t id = le16(x + k), len = le16(x + k + 2);
      if (k + 4 + len > extraLen) break;
      if (id == 0x0001) {
        const unsigned char* v = x + k + 4;
        const unsigned char* vEnd = v + len;
        for (uint64_t* field : {&plain, &comp, &local}) {
          if (*field != 0xFFFFFFFF) continue;
          if (vEnd - v < 8) return false;
          *field = le64(v);
          v += 8;
        }
        break;
      }
      k += 4 + len;
    }
    if (!seen(h, EntryPlace{local, 0, comp, plain}, nameLen)) return false;
    at += 46 + nameLen + extraLen + commentLen;
  }
  // The records fill the directory: a count below them would hide entries.
  return at == dirSize;
}

// Adds an entry's declared size to the sum; false when the sum overflows.
bool addDeclared(uint64_t* sum, uint64_t size) {
  if (*sum > UINT64_MAX - size) return false;
  *sum += size;
  return true;
}

// The central directory's place and bytes, checked to lie inside the archive
// and to be able to hold its count of records.
bool readCentralDirectory(ArchiveBytes& bytes, CentralDirectory* cd,
                          std::unique_ptr<unsigned char[]>* dir) {
  if (!findCentralDirectory(bytes, cd) || cd->size > bytes.size() ||
      cd->offset > bytes.size() - cd->size || cd->entries > cd->size / 46)
    return false;
  // libzip has held the same directory in memory already.
  if (cd->size > UINT32_MAX) return false;
  dir->reset(new (std::nothrow) unsigned char[cd->size + 1]);
  return *dir && bytes.readExact(cd->offset, dir->get(), static_cast<uint32_t>(cd->size));
}

// Local headers in file order, read through a small buffer of our own: each
// must be where the directory says, and its data must end before the next
// entry's header and before the directory.
bool checkLocalHeaders(ArchiveBytes& bytes, uint64_t dirOffset, std::vector<EntryPlace>* entries) {
  std::vector<EntryPlace>& places = *entries;
  std::vector<size_t> order(places.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&](size_t a, size_t b) { return places[a].local < places[b].local; });
  constexpr uint32_t kHeaderBuffer = 64 * 1024;
  std::vector<unsigned char> buf(kHeaderBuffer);
  uint64_t bufStart = 0, bufLen = 0, previousEnd = 0;
  for (const size_t i : order) {
    EntryPlace& e = places[i];
    if (e.local < previousEnd || e.local > dirOffset || dirOffset - e.local < 30) return false;
    if (e.local < bufStart || e.local + 30 > bufStart + bufLen) {
      bufStart = e.local;
      bufLen = std::min<uint64_t>(kHeaderBuffer, dirOffset - e.local);
      if (!bytes.readExact(bufStart, buf.data(), static_cast<uint32_t>(bufLen))) return false;
    }
    const unsigned char* h = buf.data() + (e.local - bufStart);
    if (le32(h) != 0x04034b50) return false;
    e.data = e.local + 30 + le16(h + 26) + le16(h + 28);
    if (e.data > dirOffset || e.compSize > dirOffset - e.data) return false;
    previousEnd = e.data + e.compSize;
  }
  return true;
}

}  // namespace

bool findCentralDirectory(ArchiveBytes& bytes, CentralDirectory* cd) {
  const uint64_t size = bytes.size();
  const uint32_t tail = static_cast<uint32_t>(std::min<uint64_t>(size, 22 + 65535));
  if (tail < 22) return false;
  std::vector<unsigned char> buf(tail);
  if (!bytes.readExact(size - tail, buf.data(), tail)) return false;
  for (size_t at = tail - 22 + 1; at-- > 0;) {
    const unsigned char* e = buf.data() + at;
    if (le32(e) != 0x06054b50) continue;
    cd->entries = le16(e + 10);
    cd->size = le32(e + 12);
    cd->offset = le32(e + 16);
    cd->endRecord = size - tail + at;
    if (cd->entries != 0xFFFF && cd->size != 0xFFFFFFFF && cd->offset != 0xFFFFFFFF) return true;
    const uint64_t end = size - tail + at;
    unsigned char locator[20], record[56];
    if (end < 20 || !bytes.readExact(end - 20, locator, 20) || le32(locator) != 0x07064b50 ||
        !bytes.readExact(le64(locator + 8), record, 56) || le32(record) != 0x06064b50)
      return false;
    cd->entries = le64(record + 32);
    cd->size = le64(record + 40);
    cd->offset = le64(record + 48);
    return true;
  }
  return false;
}

bool checkLayout(ArchiveBytes& bytes, ArchiveLayout* out) {
  *out = ArchiveLayout();
  CentralDirectory cd;
  std::unique_ptr<unsigned char[]> dir;
  if (!readCentralDirectory(bytes, &cd, &dir)) return false;
  out->entries.reserve(static_cast<size_t>(cd.entries));
  return parseDirectory(dir.get(), static_cast<size_t>(cd.size), cd.entries,
                        [&](const unsigned char*, const EntryPlace& place, size_t) {
                          out->entries.push_back(place);
                          return addDeclared(&out->declaredBytes, place.size);
                        }) &&
         checkLocalHeaders(bytes, cd.offset, &out->entries);
}

bool readDirectory(ArchiveBytes& bytes, ZipDirectory* out) {
  *out = ZipDirectory();
  CentralDirectory cd;
  std::unique_ptr<unsigned char[]> dir;
  if (!readCentralDirectory(bytes, &cd, &dir)) return false;
  out->archiveSize = bytes.size();
  out->offset = cd.offset;
  out->size = cd.size;
  out->entries.reserve(static_cast<size_t>(cd.entries));
  if (!parseDirectory(dir.get(), static_cast<size_t>(cd.size), cd.entries,
                      [&](const unsigned char* h, const EntryPlace& place, size_t nameLen) {
                        DirectoryEntry e;
                        e.compSize = place.compSize;
                        e.size = place.size;
                        e.local = place.local;
                        e.crc = le32(h + 16);
                        e.nameAt = static_cast<uint32_t>(h + 46 - dir.get());
                        e.nameLength = static_cast<uint16_t>(nameLen);
                        e.flags = le16(h + 8);
                        e.method = le16(h + 10);
                        out->entries.push_back(e);
                        return addDeclared(&out->declaredBytes, place.size);
                      }))
    return false;
  out->records = std::move(dir);
  // No local header is read: each entry's header (with its name) and stored
  // bytes must fit before the directory, and no two may overlap.
  std::vector<const DirectoryEntry*> order;
  order.reserve(out->entries.size());
  for (const DirectoryEntry& e : out->entries) order.push_back(&e);
  std::sort(order.begin(), order.end(),
            [](const DirectoryEntry* a, const DirectoryEntry* b) { return a->local < b->local; });
  uint64_t previousEnd = 0;
  for (const DirectoryEntry* e : order) {
    const uint64_t header = 30 + uint64_t{e->nameLength};
    if (e->local < previousEnd || e->local > cd.offset || cd.offset - e->local < header ||
        e->compSize > cd.offset - e->local - header)
      return false;
    previousEnd = e->local + header + e->compSize;
  }
  return true;
}

}  // namespace korvan
