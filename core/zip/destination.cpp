/*
 * Opens the file an extracted entry is written into: under its own name when it is Fresh and that
 * name is free, otherwise as a part file beside it. Also names, recognises and deletes those part
 * files. createBeside tries the eight part names through createUniqueFile and makes the parent
 * folder only after the first attempt fails. The chosen part path is returned through `part`, so
 * that the caller can move it over the destination once the file is complete.
 */
#include "core/zip/destination.h"

#include "core/os/error_text.h"
#include "core/os/os_messages.h"
#include "core/os/unique_file.h"
#include "core/zip/zip_messages.h"

namespace korvan {

namespace {

constexpr wchar_t kPartSuffix[] = L".korvan-part";
// Names beside one destination: the suffix alone, then with 1 to 7.
constexpr int kPartNames = 8;

// Attempt 0 gives ".korvan-part", and attempt 3 gives ".korvan-part3".
std::wstring partSuffix(int attempt) {
  return attempt > 0 ? kPartSuffix + std::to_wstring(attempt) : kPartSuffix;
}

std::wstring partName(const std::wstring& dest, int attempt) { return dest + partSuffix(attempt); }

// The parent folder is created only when the first name cannot be.
File createBeside(const std::wstring& destPath, std::wstring* part) {
  UniqueFile made = createUniqueFile(destPath, partSuffix, kPartNames);
  if (!made) {
    const wchar_t separators[] = {L'/', kPathSeparator, L'\0'};
    const size_t cut = destPath.find_last_of(separators);
    // cut > 0 skips a path whose only separator is its first character, such as "/a", since there
    // is no folder name before it to create.
    if (cut != std::wstring::npos && cut > 0 && createDirectories(destPath.substr(0, cut)))
      made = createUniqueFile(destPath, partSuffix, kPartNames);
  }
  *part = made.path;
  return std::move(made.file);
}

}  // namespace

File openDestination(const std::wstring& dest, Destination where, std::wstring* part) {
  part->clear();
  File out;
  if (where == Destination::Fresh) out = File::createNew(dest);
  // A Fresh name that already exists falls through to a part file. MayExist must first pass
  // canReplace, and Repeated goes beside directly.
  if (!out && (where != Destination::MayExist || canReplace(dest))) out = createBeside(dest, part);
  if (!out) part->clear();
  return out;
}

bool isPartFileName(std::wstring_view name) {
  const std::wstring_view suffix(kPartSuffix);
  size_t end = name.size();
  while (end > 0 && name[end - 1] >= L'0' && name[end - 1] <= L'9') --end;
  return end > suffix.size() && name.substr(end - suffix.size(), suffix.size()) == suffix;
}

void removePartFiles(const std::wstring& dest) {
  // Tries all eight names. Results are ignored, so names that are absent cost nothing.
  for (int attempt = 0; attempt < kPartNames; ++attempt) deleteFile(partName(dest, attempt));
}

Failure extractFailed(const std::wstring& dest) {
  return Failure(msg::kZipExtractEntry).arg("path", dest);
}

Failure cannotCreate(const std::wstring& dest) {
  return Failure(msg::kFileCreate).arg("path", dest);
}

}  // namespace korvan
