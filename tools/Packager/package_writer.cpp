/*
 * Builds installer packages by copying a stub executable to the output path, appending the zip
 * archive for an offline package, and finishing with an encoded footer that describes the package.
 * copyStub creates the output and hands it back still open, so the build functions can append to
 * it and then call writeFooter last. After the output exists, every failure closes and deletes it,
 * so no partly written package is left behind.
 */
#include "package_writer.h"

#include <memory>

#include "core/os/error_text.h"
#include "core/os/os_messages.h"
#include "core/package/package_facts.h"
#include "core/package/package_messages.h"
#include "pack_messages.h"

namespace korvan {

namespace {

bool writeFooter(File& out, const InstallerFooter& footer, Failure* errorOut) {
  const FooterBytes bytes = encodeFooter(footer);
  uint32_t written = 0;
  // A short write counts as failure even when the write call itself succeeds.
  if (!out.write(bytes.data(), kFooterSize, &written) || written != kFooterSize) {
    setError(errorOut, msg::kPackFooterWrite);
    return false;
  }
  return true;
}

}  // namespace

bool fileSize(const File& file, uint64_t* out) { return file.size(out); }

bool copyBytes(File& src, File& dst, uint64_t count, Failure* errorOut,
               const CopyProgress& progress) {
  // A zero count succeeds without allocating the buffer or calling progress.
  if (count == 0) return true;
  const uint64_t total = count;
  const auto buffer = std::make_unique_for_overwrite<unsigned char[]>(kCopyBufferSize);
  while (count > 0) {
    const uint32_t want =
        static_cast<uint32_t>(count < kCopyBufferSize ? count : kCopyBufferSize);
    uint32_t got = 0;
    // Zero bytes read means the source ended before count bytes arrived; treating that as failure
    // keeps the loop from spinning forever.
    if (!src.read(buffer.get(), want, &got) || got == 0) {
      setError(errorOut, msg::kPackageReadCopy);
      return false;
    }
    uint32_t put = 0;
    if (!dst.write(buffer.get(), got, &put) || put != got) {
      setError(errorOut, msg::kPackCopyWrite);
      return false;
    }
    count -= got;
    if (progress) progress(total - count, total);
  }
  return true;
}

bool copyStub(const std::wstring& stubPath, const std::wstring& outPath, File* out,
              uint64_t* stubSize, Failure* errorOut) {
  File stub = File::openRead(stubPath);
  if (!stub) {
    setError(errorOut, Failure(msg::kPackStubOpen).arg("path", stubPath));
    return false;
  }
  uint64_t size = 0;
  if (!fileSize(stub, &size)) {
    setError(errorOut, msg::kPackStubSize);
    return false;
  }
  File output = File::createWrite(outPath);
  if (!output) {
    setError(errorOut, Failure(msg::kFileCreate).arg("path", outPath));
    return false;
  }
  // The stub is copied without a progress callback, so progress covers only the archive.
  const bool ok = copyBytes(stub, output, size, errorOut);
  stub.close();
  if (!ok) {
    output.close();
    deleteFile(outPath);
    return false;
  }
  *out = std::move(output);
  *stubSize = size;
  return true;
}

bool buildOfflineInstaller(const std::wstring& stubPath, const std::wstring& zipPath,
                           const std::wstring& outPath, const std::wstring& exeName,
                           const std::wstring& defaultDir, Failure* errorOut,
                           const CopyProgress& progress) {
  File out;
  uint64_t stubSize = 0;
  if (!copyStub(stubPath, outPath, &out, &stubSize, errorOut)) return false;
  // The MessageDef may be null when the failing call has already filled errorOut.
  auto fail = [&](const MessageDef* text) {
    if (text) setError(errorOut, *text);
    out.close();
    deleteFile(outPath);
    return false;
  };
  File zip = File::openRead(zipPath);
  // fail cannot be used here because this message needs the path argument.
  if (!zip) {
    out.close();
    deleteFile(outPath);
    setError(errorOut, Failure(msg::kFileOpen).arg("path", zipPath));
    return false;
  }
  uint64_t zipSize = 0;
  if (!fileSize(zip, &zipSize)) return fail(&msg::kPackZipSize);
  const bool copied = copyBytes(zip, out, zipSize, errorOut, progress);
  zip.close();
  // Null is passed because copyBytes has already set errorOut.
  if (!copied) return fail(nullptr);

  InstallerFooter footer;
  footer.kind = static_cast<uint32_t>(FooterKind::Offline);
  // The archive starts right after the stub: a 300000-byte stub puts the zip at offset 300000,
  // with the footer following at 300000 plus zipSize.
  footer.zipOffset = stubSize;
  footer.zipSize = zipSize;
  setFooterText(footer.exeName, exeName);
  setFooterText(footer.defaultDir, defaultDir);
  if (!writeFooter(out, footer, errorOut)) return fail(nullptr);
  out.close();
  return true;
}

bool buildOnlineInstaller(const std::wstring& stubPath, const std::wstring& outPath,
                          const std::wstring& exeName, const std::wstring& defaultDir,
                          const std::wstring& mainUrl, uint64_t mainSizeBytes,
                          const std::wstring& soundUrl, uint64_t soundSizeBytes,
                          Failure* errorOut) {
  File out;
  uint64_t stubSize = 0;
  if (!copyStub(stubPath, outPath, &out, &stubSize, errorOut)) return false;
  InstallerFooter footer;
  footer.kind = static_cast<uint32_t>(FooterKind::Online);
  setFooterText(footer.exeName, exeName);
  setFooterText(footer.defaultDir, defaultDir);
  setFooterText(footer.mainUrl, mainUrl);
  footer.mainSizeBytes = mainSizeBytes;
  setFooterText(footer.soundUrl, soundUrl);
  footer.soundSizeBytes = soundSizeBytes;
  // No archive follows the stub here; the footer carries the URLs and byte sizes instead.
  const bool ok = writeFooter(out, footer, errorOut);
  out.close();
  if (!ok) deleteFile(outPath);
  return ok;
}

}  // namespace korvan
