// Per-platform help for the shortcut tests: reading a saved shortcut back the
// way the system would, and keeping known folders away from the real desktop.
#pragma once

#include <memory>
#include <string>

namespace korvan::test {

struct ShortcutContent {
  std::wstring target;
  std::wstring workingDir;
  std::wstring icon;  // empty when none is set
};

// Windows: loads the .lnk through IShellLinkW. Elsewhere: parses the desktop
// entry, undoing its escapes and the quoting of Exec.
bool readShortcut(const std::wstring& path, ShortcutContent* out);

// For the length of a test: natively HOME and the XDG folders point into
// `home`; on Windows COM is initialised on this thread (the Wine prefix is a
// throw-away one).
class ShortcutTestScope {
 public:
  explicit ShortcutTestScope(const std::wstring& home);
  ~ShortcutTestScope();
  ShortcutTestScope(const ShortcutTestScope&) = delete;
  ShortcutTestScope& operator=(const ShortcutTestScope&) = delete;

 private:
  struct Saved;
  std::unique_ptr<Saved> saved_;
};

// Sets (or with null, removes) an environment variable of this process.
void setEnvironment(const char* name, const char* value);

}  // namespace korvan::test
