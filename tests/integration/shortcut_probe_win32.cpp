/*
 * Reads a shell link back through IShellLinkW and its IPersistFile, and ties COM on the test's
 * thread to a ShortcutTestScope. The scope ignores its folder, since known folders come from the
 * Wine prefix; it calls CoInitializeEx on construction and balances it with CoUninitialize only
 * when that call succeeded. setEnvironment converts both strings from UTF-8 first.
 */
#include <windows.h>
// After windows.h, which they build on.
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdlib>

#include "core/os/text.h"
#include "core/os/com_ptr.h"
#include "tests/integration/shortcut_probe.h"

namespace korvan::test {

bool readShortcut(const std::wstring& path, ShortcutContent* out) {
  ComPtr<IShellLinkW> link;
  ComPtr<IPersistFile> file;
  wchar_t target[MAX_PATH] = {}, dir[MAX_PATH] = {}, icon[MAX_PATH] = {};
  int iconIndex = -1;
  // Each call runs only if the one before succeeded; SLGP_RAWPATH asks for the path as stored,
  // without expanding environment strings.
  const bool ok =
      SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(link.put()))) &&
      SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.put()))) &&
      SUCCEEDED(file->Load(path.c_str(), STGM_READ)) &&
      SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) &&
      SUCCEEDED(link->GetWorkingDirectory(dir, MAX_PATH)) &&
      SUCCEEDED(link->GetIconLocation(icon, MAX_PATH, &iconIndex));
  // Out is written only when every call succeeded.
  if (ok) *out = {target, dir, icon};
  // A set icon must be at index 0: an icon in the target at index 1 fills out yet still returns
  // false.
  return ok && (icon[0] == L'\0' || iconIndex == 0);
}

struct ShortcutTestScope::Saved {
  bool com = false;
};

ShortcutTestScope::ShortcutTestScope(const std::wstring&) : saved_(new Saved) {
  saved_->com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
}

ShortcutTestScope::~ShortcutTestScope() {
  if (saved_->com) CoUninitialize();
}

void setEnvironment(const char* name, const char* value) {
  // A null value passes nullptr, which deletes the variable.
  SetEnvironmentVariableW(utf8ToWide(name).c_str(), value ? utf8ToWide(value).c_str() : nullptr);
}

}  // namespace korvan::test
