// The archive writers (tests/support/zip_writer.h).
#include <zip.h>

#include <algorithm>
#include <list>
#include <new>

#include "core/os/error_text.h"
#include "core/os/file.h"
#include "core/os/text.h"
#include "core/zip/zip_platform.h"
#include "tests/support/zip_writer.h"

namespace korvan {

namespace {

constexpr uint32_t kReadPiece = 16u * 1024 * 1024;

// What the entry sources of one createZipFile call share: libzip reads them
// only inside zip_close, so their progress and first failure are kept here.
struct WriteJob {
  const ZipProgress& progress;
  uint32_t count;
  std::wstring error;
};

// One file's bytes as a libzip source, opened when libzip writes the entry.
class EntryStream {
 public:
  EntryStream(WriteJob& job, const ZipSourceEntry& entry, uint32_t index, uint64_t size)
      : job_(job), entry_(entry), index_(index), size_(size) {
    zip_error_init(&error_);
  }
  ~EntryStream() { zip_error_fini(&error_); }

  static zip_int64_t callback(void* self, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    return static_cast<EntryStream*>(self)->handle(data, len, cmd);
  }

 private:
  zip_int64_t handle(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        if (job_.progress) job_.progress(entry_.archiveName, index_, job_.count);
        file_ = File::openRead(entry_.sourcePath);
        if (!file_) return fail(ZIP_ER_OPEN, kCannotOpen + entry_.sourcePath);
        return 0;
      case ZIP_SOURCE_READ: {
        uint32_t got = 0;
        if (!file_.read(data, static_cast<uint32_t>(std::min<uint64_t>(len, kReadPiece)), &got))
          return fail(ZIP_ER_READ, L"falha ao adicionar " + entry_.archiveName + L" ao zip");
        return got;
      }
      case ZIP_SOURCE_CLOSE: file_.close(); return 0;
      case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        st->size = size_;
        st->valid |= ZIP_STAT_SIZE;
        return 0;
      }
      case ZIP_SOURCE_ERROR: return zip_error_to_data(&error_, data, len);
      case ZIP_SOURCE_FREE: delete this; return 0;
      case ZIP_SOURCE_SUPPORTS: return ZIP_SOURCE_SUPPORTS_READABLE;
      default: zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0); return -1;
    }
  }

  zip_int64_t fail(int code, std::wstring text) {
    if (job_.error.empty()) job_.error = std::move(text);
    zip_error_set(&error_, code, 0);
    return -1;
  }

  WriteJob& job_;
  const ZipSourceEntry& entry_;
  const uint32_t index_;
  const uint64_t size_;
  File file_;
  zip_error_t error_;
};

bool addFailed(zip_source_t* source, const ZipSourceEntry& entry, std::wstring* errorOut) {
  if (source) zip_source_free(source);
  setError(errorOut, L"falha ao adicionar " + entry.archiveName + L" ao zip");
  return false;
}

}  // namespace

bool readWholeFile(const std::wstring& path, std::vector<uint8_t>* out, std::wstring* errorOut) {
  File file = File::openRead(path);
  if (!file) {
    setError(errorOut, kCannotOpen, path);
    return false;
  }
  uint64_t size = 0;
  if (!file.size(&size)) {
    setError(errorOut, L"não foi possível ler o tamanho de ", path);
    return false;
  }
  try {
    out->resize(static_cast<size_t>(size));
  } catch (const std::exception&) {  // larger than this process can hold
    setError(errorOut, L"falha ao ler ", path);
    return false;
  }
  for (uint64_t done = 0; done < size;) {
    uint32_t got = 0;
    const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(size - done, kReadPiece));
    if (!file.read(out->data() + done, piece, &got) || got == 0) {
      setError(errorOut, L"falha ao ler ", path);
      return false;
    }
    done += got;
  }
  return true;
}

bool createZipInMemory(const std::vector<ZipSourceEntry>& entries, std::vector<uint8_t>* out,
                       std::wstring* errorOut) {
  if (entries.empty()) {
    setError(errorOut, L"nenhum arquivo pra zipar");
    return false;
  }
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, nullptr);
  zip_t* archive = memory ? zip_open_from_source(memory, ZIP_TRUNCATE, nullptr) : nullptr;
  if (!archive) {
    if (memory) zip_source_free(memory);
    setError(errorOut, L"falha ao iniciar o zip em memória");
    return false;
  }
  zip_source_keep(memory);  // outlives the archive: the result is read from it
  // libzip reads the entries' bytes in zip_close; they live until then.
  std::list<std::vector<uint8_t>> contents;
  bool ok = true;
  for (const ZipSourceEntry& entry : entries) {
    std::vector<uint8_t>& bytes = contents.emplace_back();
    if (!readWholeFile(entry.sourcePath, &bytes, errorOut)) {
      ok = false;
      break;
    }
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (!source || zip_file_add(archive, wideToUtf8(entry.archiveName).c_str(), source,
                                ZIP_FL_ENC_UTF_8) < 0) {
      ok = addFailed(source, entry, errorOut);
      break;
    }
  }
  if (ok && zip_close(archive) != 0) {
    setError(errorOut, L"falha ao finalizar o zip");
    ok = false;
  }
  if (!ok) {
    zip_discard(archive);
    zip_source_free(memory);
    return false;
  }
  zip_stat_t st;
  ok = zip_source_open(memory) == 0 && zip_source_stat(memory, &st) == 0 &&
       (st.valid & ZIP_STAT_SIZE);
  if (ok) {
    out->resize(static_cast<size_t>(st.size));
    ok = zip_source_read(memory, out->data(), st.size) == static_cast<zip_int64_t>(st.size);
    zip_source_close(memory);
  }
  zip_source_free(memory);
  if (!ok) setError(errorOut, L"falha ao finalizar o zip");
  return ok;
}

bool createZipFile(const std::wstring& zipPath, const std::vector<ZipSourceEntry>& entries,
                   const ZipProgress& progress, std::wstring* errorOut) {
  if (entries.empty()) {
    setError(errorOut, L"nenhum arquivo pra compactar");
    return false;
  }
  if (!File::createWrite(zipPath)) {
    setError(errorOut, kCannotCreate, zipPath);
    return false;
  }
  zip_source_t* target = namedZipSourceForWriting(zipPath, nullptr);
  zip_t* archive =
      target ? zip_open_from_source(target, ZIP_CREATE | ZIP_TRUNCATE, nullptr) : nullptr;
  if (!archive) {
    if (target) zip_source_free(target);
    deleteFile(zipPath);
    setError(errorOut, L"falha ao iniciar o zip");
    return false;
  }
  WriteJob job{progress, static_cast<uint32_t>(entries.size()), {}};
  bool ok = true;
  for (uint32_t i = 0; i < entries.size() && ok; ++i) {
    const ZipSourceEntry& entry = entries[i];
    // Opened and measured now so that a missing source stops before anything
    // is written; libzip reads it again when it writes the entry.
    uint64_t size = 0;
    {
      File probe = File::openRead(entry.sourcePath);
      if (!probe || !probe.size(&size)) {
        setError(errorOut, kCannotOpen, entry.sourcePath);
        ok = false;
        break;
      }
    }
    auto* stream = new (std::nothrow) EntryStream(job, entry, i, size);
    zip_source_t* source =
        stream ? zip_source_function(archive, &EntryStream::callback, stream) : nullptr;
    if (!source) delete stream;
    if (!source ||
        zip_file_add(archive, wideToUtf8(entry.archiveName).c_str(), source, ZIP_FL_ENC_UTF_8) < 0)
      ok = addFailed(source, entry, errorOut);
  }
  if (ok && zip_close(archive) != 0) {
    setError(errorOut, job.error.empty() ? std::wstring_view(L"falha ao finalizar o zip") : job.error);
    ok = false;
  }
  if (!ok) {
    zip_discard(archive);
    deleteFile(zipPath);
  }
  return ok;
}

}  // namespace korvan
