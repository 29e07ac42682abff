// Composing packages: the stub, then for an offline package the archive, then
// the footer. Only korvan-pack writes packages.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/os/failure.h"
#include "core/os/file.h"
#include "core/package/installer_footer.h"

namespace korvan {

constexpr uint64_t kCopyBufferSize = 4u * 1024 * 1024;

// Called after each block with the bytes copied so far and the count asked for.
using CopyProgress = std::function<void(uint64_t copied, uint64_t total)>;

bool copyBytes(File& src, File& dst, uint64_t count, Failure* errorOut,
               const CopyProgress& progress = {});
bool fileSize(const File& file, uint64_t* out);
bool copyStub(const std::wstring& stubPath, const std::wstring& outPath, File* out,
              uint64_t* stubSize, Failure* errorOut);
bool buildOfflineInstaller(const std::wstring& stubPath, const std::wstring& zipPath,
                           const std::wstring& outPath, const std::wstring& exeName,
                           const std::wstring& defaultDir, Failure* errorOut,
                           const CopyProgress& progress = {});
bool buildOnlineInstaller(const std::wstring& stubPath, const std::wstring& outPath,
                          const std::wstring& exeName, const std::wstring& defaultDir,
                          const std::wstring& mainUrl, uint64_t mainSizeBytes,
                          const std::wstring& soundUrl, uint64_t soundSizeBytes, Failure* errorOut);

}  // namespace korvan
