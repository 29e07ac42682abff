// What a package offers, read from its footer: the facts the installer and
// korvan-pack both need, each decided here once.
#pragma once

#include <cstdint>
#include <string>

#include "core/os/messages.h"
#include "core/package/installer_footer.h"
#include "core/zip/zip_reader.h"

namespace korvan {

enum class InstallMode : int32_t { Unconfigured = 0, Offline = 1, Online = 2 };

// Online only for the online kind; any other kind is read as offline.
constexpr bool isOnlineKind(uint32_t kind) { return kind == static_cast<uint32_t>(FooterKind::Online); }
// The mode follows from whether a footer was read and from its kind.
InstallMode modeForFooter(bool footerRead, uint32_t kind);

extern const wchar_t kDefaultLauncher[];
extern const wchar_t kDefaultInstallDir[];
// The launcher a package names, or the default when it names none.
std::wstring launcherName(const std::wstring& exeName);
std::wstring launcherName(const InstallerFooter& footer);
// The proposed folder: the footer's, or the fixed default when it has none.
std::wstring proposedInstallDir(const InstallerFooter& footer);
// The sound box is usable only when the package has a sound archive.
bool packageHasSound(const InstallerFooter& footer);

// Where an offline package's archive lies against its footer, which starts
// at `footerAt`: it must end before the footer. An empty archive is not a
// bounds fault; each program reports it in its own way.
enum class ArchiveBounds { Inside, BadOffset, PastFooter };
ArchiveBounds embeddedArchiveBounds(const InstallerFooter& footer, uint64_t footerAt);

// True when the open archive holds at least one file.
bool archiveHoldsFile(const ZipReader& reader);

// Failures of reading the embedded archive (an offset no seek reaches, a
// range that runs out of the package) and of copying bytes: msg::kPackageBadOffset
// and kPackageReadCopy (package_messages.h).

}  // namespace korvan
