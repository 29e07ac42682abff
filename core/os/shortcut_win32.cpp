/*
 * Writes shell links through COM and finds the shell's known folders. createShortcut sets target,
 * working directory and optional icon on an IShellLinkW, then saves it through its IPersistFile
 * interface. The calling thread must have COM initialised.
 */
#include <windows.h>
// After windows.h, which they build on.
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include "core/os/com_ptr.h"
#include "core/os/error_text.h"
#include "core/os/os_messages.h"
#include "core/os/shortcut.h"
#include "core/os/unique_handle_win32.h"

namespace korvan {

const wchar_t kShortcutExtension[] = L".lnk";

bool createShortcut(const std::wstring& shortcutPath, const std::wstring& targetPath,
                    const std::wstring& workingDir, const std::wstring& iconPath,
                    Failure* errorOut) {
  ComPtr<IShellLinkW> link;
  // Creation failing, including with COM uninitialised on this thread, reports msg::kShortcutCom
  // with no path.
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(link.put())))) {
    setError(errorOut, msg::kShortcutCom);
    return false;
  }
  // A missing target does not stop the shortcut: the results are not examined.
  link->SetPath(targetPath.c_str());
  link->SetWorkingDirectory(workingDir.c_str());
  if (!iconPath.empty()) link->SetIconLocation(iconPath.c_str(), 0);
  bool saved = false;
  ComPtr<IPersistFile> file;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.put()))))
    saved = SUCCEEDED(file->Save(shortcutPath.c_str(), TRUE));
  if (!saved) setError(errorOut, Failure(msg::kShortcutSave).arg("path", shortcutPath));
  return saved;
}

std::wstring knownFolderPath(KnownFolder id) {
  const KNOWNFOLDERID& folder = id == KnownFolder::Desktop ? FOLDERID_Desktop : FOLDERID_Programs;
  CoTaskMemString path;  // freed whether the call succeeds or not
  // A success that still yields no path counts as unavailable and gives empty.
  if (FAILED(SHGetKnownFolderPath(folder, 0, nullptr, path.put())) || !path.get()) return {};
  return path.get();
}

std::wstring desktopFolderPath() { return knownFolderPath(KnownFolder::Desktop); }
std::wstring programsFolderPath() { return knownFolderPath(KnownFolder::Programs); }

}  // namespace korvan
