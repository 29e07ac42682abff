/*
 * Derives from a decoded footer the install mode, launcher name, proposed folder, whether sound is
 * offered and where an embedded archive may lie, falling back to fixed defaults when a text field
 * is empty.
 */
#include "core/package/package_facts.h"

namespace korvan {

const wchar_t kDefaultLauncher[] = L"Launcher.exe";
const wchar_t kDefaultInstallDir[] = L"C:\\Korvan";

InstallMode modeForFooter(bool footerRead, uint32_t kind) {
  if (!footerRead) return InstallMode::Unconfigured;
  return isOnlineKind(kind) ? InstallMode::Online : InstallMode::Offline;
}

std::wstring launcherName(const std::wstring& exeName) {
  return exeName.empty() ? kDefaultLauncher : exeName;
}

std::wstring launcherName(const InstallerFooter& footer) {
  return launcherName(footerText(footer.exeName));
}

std::wstring proposedInstallDir(const InstallerFooter& footer) {
  std::wstring dir = footerText(footer.defaultDir);
  return dir.empty() ? kDefaultInstallDir : dir;
}

bool packageHasSound(const InstallerFooter& footer) { return footer.soundUrl[0] != u'\0'; }

ArchiveBounds embeddedArchiveBounds(const InstallerFooter& footer, uint64_t footerAt) {
  // A position past INT64_MAX is one no file system seeks to.
  if (footer.zipOffset > static_cast<uint64_t>(INT64_MAX)) return ArchiveBounds::BadOffset;
  // Compares the size with the room that is left rather than adding, so no sum can overflow. With
  // the footer at 1000 and offset 900, a size of 100 is inside and 101 is past.
  if (footer.zipOffset > footerAt || footer.zipSize > footerAt - footer.zipOffset)
    return ArchiveBounds::PastFooter;
  return ArchiveBounds::Inside;
}

bool archiveHoldsFile(const ZipReader& reader) {
  const uint32_t count = reader.entryCount();
  for (uint32_t i = 0; i < count; ++i)
    if (isFileEntry(reader.entryName(i))) return true;
  return false;
}

}  // namespace korvan
