// The archive writers (tests/support/zip_writer.h).
#include "tests/support/zip_writer.h"

#include <zip.h>

#include <algorithm>
#include <list>

#include "core/os/error_text.h"
#include "core/os/file.h"
#include "core/os/os_messages.h"
#include "core/os/text.h"

namespace korvan {

namespace {

// Each read asks for at most 16 MiB, so its count fits File::read's 32-bit argument.
constexpr uint32_t kReadPiece = 16u * 1024 * 1024;
constexpr wchar_t kCannotRead[] = L"falha ao ler ";
constexpr wchar_t kCannotFinish[] = L"falha ao finalizar o zip";

// Frees the source only when one was made and zip_file_add did not take it, and always returns
// false so the caller can assign it to ok.
bool addFailed(zip_source_t* source, const ZipSourceEntry& entry, Failure* errorOut) {
  if (source) zip_source_free(source);
  setError(errorOut, Message::plain(L"falha ao adicionar " + entry.archiveName + L" ao zip"));
  return false;
}

}  // namespace

// The vector is sized to the file first, then filled piece by piece. A read that fails or returns
// 0 before the size is reached is an error, so a file that shrinks while it is read fails instead
// of leaving zeros. An empty file resizes to 0, skips the loop and succeeds.
bool readWholeFile(const std::wstring& path, std::vector<uint8_t>* out, Failure* errorOut) {
  File file = File::openRead(path);
  if (!file) {
    setError(errorOut, Failure(msg::kFileOpen).arg("path", path));
    return false;
  }
  uint64_t size = 0;
  if (!file.size(&size)) {
    setError(errorOut, Message::plain(L"não foi possível ler o tamanho de " + path));
    return false;
  }
  try {
    out->resize(static_cast<size_t>(size));
  } catch (const std::exception&) {  // larger than this process can hold
    setError(errorOut, Message::plain(kCannotRead + path));
    return false;
  }
  for (uint64_t done = 0; done < size;) {
    uint32_t got = 0;
    // For example, a 40 MiB file is read as pieces of 16, 16 and 8 MiB.
    const uint32_t piece = static_cast<uint32_t>(std::min<uint64_t>(size - done, kReadPiece));
    if (!file.read(out->data() + done, piece, &got) || got == 0) {
      setError(errorOut, Message::plain(kCannotRead + path));
      return false;
    }
    done += got;
  }
  return true;
}

namespace {

// The archive of `entries`, built in memory; `startFailed` when libzip
// cannot begin. Progress comes before each entry's file is read.
bool buildInMemory(const std::vector<ZipSourceEntry>& entries, const ZipProgress& progress,
                   const wchar_t* startFailed, std::vector<uint8_t>* out, Failure* errorOut) {
  // An empty growable in-memory source that libzip writes the finished archive into.
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, nullptr);
  zip_t* archive = memory ? zip_open_from_source(memory, ZIP_TRUNCATE, nullptr) : nullptr;
  if (!archive) {
    // zip_open_from_source failed, so the source is still this function's to free.
    if (memory) zip_source_free(memory);
    setError(errorOut, Message::plain(startFailed));
    return false;
  }
  zip_source_keep(memory);  // outlives the archive: the result is read from it
  // libzip reads the entries' bytes in zip_close; they live until then.
  std::list<std::vector<uint8_t>> contents;
  bool ok = true;
  const uint32_t count = static_cast<uint32_t>(entries.size());
  for (uint32_t i = 0; i < count; ++i) {
    const ZipSourceEntry& entry = entries[i];
    // Reports the index before the entry is read, for example 0 of 3 for the first entry; nothing
    // is reported after the last one.
    if (progress) progress(entry.archiveName, i, count);
    // A list never moves its earlier elements as new ones are added, so the buffers already handed
    // to libzip stay valid.
    std::vector<uint8_t>& bytes = contents.emplace_back();
    if (!readWholeFile(entry.sourcePath, &bytes, errorOut)) {
      ok = false;
      break;
    }
    // No copy is made: libzip keeps bytes.data() and reads it only in zip_close.
    zip_source_t* source = zip_source_buffer(archive, bytes.data(), bytes.size(), 0);
    if (!source || zip_file_add(archive, wideToUtf8(entry.archiveName).c_str(), source,
                                ZIP_FL_ENC_UTF_8) < 0) {
      ok = addFailed(source, entry, errorOut);
      break;
    }
  }
  // zip_close writes the whole archive into memory and reads every entry's bytes; on success it
  // also frees the archive.
  if (ok && zip_close(archive) != 0) {
    setError(errorOut, Message::plain(kCannotFinish));
    ok = false;
  }
  if (!ok) {
    // The archive is discarded, then the reference taken by zip_source_keep is dropped, which
    // releases the buffer.
    zip_discard(archive);
    zip_source_free(memory);
    return false;
  }
  zip_stat_t st;
  // The finished bytes are read back by reopening the memory source and reading the size its stat
  // reports in one read; a stat without a size counts as failure.
  ok = zip_source_open(memory) == 0 && zip_source_stat(memory, &st) == 0 &&
       (st.valid & ZIP_STAT_SIZE);
  if (ok) {
    out->resize(static_cast<size_t>(st.size));
    ok = zip_source_read(memory, out->data(), st.size) == static_cast<zip_int64_t>(st.size);
    zip_source_close(memory);
  }
  // Drops the kept reference on every path after a successful close.
  zip_source_free(memory);
  if (!ok) setError(errorOut, Message::plain(kCannotFinish));
  return ok;
}

}  // namespace

// Empty input is refused before libzip starts, so no progress is reported.
bool createZipInMemory(const std::vector<ZipSourceEntry>& entries, std::vector<uint8_t>* out,
                       Failure* errorOut) {
  if (entries.empty()) {
    setError(errorOut, Message::plain(L"nenhum arquivo pra zipar"));
    return false;
  }
  return buildInMemory(entries, {}, L"falha ao iniciar o zip em memória", out, errorOut);
}

// Built in memory, then written: the archives the tests make are small.
bool createZipFile(const std::wstring& zipPath, const std::vector<ZipSourceEntry>& entries,
                   const ZipProgress& progress, Failure* errorOut) {
  if (entries.empty()) {
    setError(errorOut, Message::plain(L"nenhum arquivo pra compactar"));
    return false;
  }
  // The file is created before any source is read, so a path that cannot be created fails at once;
  // every later failure closes it and deletes it.
  File file = File::createWrite(zipPath);
  if (!file) {
    setError(errorOut, Failure(msg::kFileCreate).arg("path", zipPath));
    return false;
  }
  std::vector<uint8_t> bytes;
  bool ok = buildInMemory(entries, progress, L"falha ao iniciar o zip", &bytes, errorOut);
  // The close is part of the check, so a failed close also fails the call and removes the file.
  if (ok && !(file.writeAll(bytes.data(), bytes.size()) && file.close())) {
    setError(errorOut, Message::plain(kCannotFinish));
    ok = false;
  }
  if (!ok) {
    file.close();
    deleteFile(zipPath);
  }
  return ok;
}

// Follows buildInMemory's pattern, but every failure yields an empty string with no message.
std::string zipOfBytes(const std::vector<ZipBytesEntry>& entries) {
  zip_source_t* memory = zip_source_buffer_create(nullptr, 0, 0, nullptr);
  zip_t* za = memory ? zip_open_from_source(memory, ZIP_TRUNCATE, nullptr) : nullptr;
  if (!za) {
    if (memory) zip_source_free(memory);
    return {};
  }
  zip_source_keep(memory);
  bool ok = true;
  for (const ZipBytesEntry& e : entries) {
    zip_source_t* data = zip_source_buffer(za, e.data.data(), e.data.size(), 0);
    // A source that could not be made counts as a failed add.
    const zip_int64_t index = data ? zip_file_add(za, e.name.c_str(), data, ZIP_FL_ENC_UTF_8) : -1;
    if (index < 0) {
      if (data) zip_source_free(data);
      ok = false;
      break;
    }
    if (e.store) zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  }
  // After a failed add the archive is discarded and zip_close is skipped.
  if (!ok) zip_discard(za);
  std::string bytes;
  if (ok && zip_close(za) == 0) {
    zip_stat_t st;
    if (zip_source_open(memory) == 0) {
      if (zip_source_stat(memory, &st) == 0) {
        // A failed stat leaves bytes empty, and a short read clears them.
        bytes.resize(static_cast<size_t>(st.size));
        if (zip_source_read(memory, bytes.data(), st.size) != static_cast<zip_int64_t>(st.size))
          bytes.clear();
      }
      zip_source_close(memory);
    }
  } else if (ok) {
    zip_discard(za);
  }
  // Drops the reference from zip_source_keep on every path past the open.
  zip_source_free(memory);
  return bytes;
}

}  // namespace korvan
