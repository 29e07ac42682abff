// Shortcut files and the folders they usually go in. Windows writes shell
// links; the Linux workbench writes freedesktop desktop entries.
#pragma once

#include <string>

#include "core/os/failure.h"
#include "core/os/os_messages.h"

namespace korvan {

// ".lnk" on Windows, ".desktop" elsewhere.
extern const wchar_t kShortcutExtension[];

// The failure of writing the shortcut file is msg::kShortcutSave with its
// path (os_messages.h).

// The folders the shortcut step writes to (the shell's known folders on
// Windows, the XDG folders on Linux).
enum class KnownFolder { Desktop, Programs };

// Writes the shortcut file at `shortcutPath` (whose folder must exist).
// `iconPath` empty: no icon. On Windows the calling thread has COM initialised.
bool createShortcut(const std::wstring& shortcutPath, const std::wstring& targetPath,
                    const std::wstring& workingDir, const std::wstring& iconPath,
                    Failure* errorOut);

// Empty when the folder is not available.
std::wstring knownFolderPath(KnownFolder id);
std::wstring desktopFolderPath();
std::wstring programsFolderPath();

}  // namespace korvan
