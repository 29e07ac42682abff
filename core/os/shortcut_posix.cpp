// Shortcuts as freedesktop desktop entries; the known folders are the XDG
// desktop folder and the user's applications folder.
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "core/os/error_text.h"
#include "core/os/file.h"
#include "core/os/os_messages.h"
#include "core/os/shortcut.h"
#include "core/os/text.h"

namespace korvan {

const wchar_t kShortcutExtension[] = L".desktop";

namespace {

// XDG paths must be absolute; anything else counts as unset.
std::string absoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  return value && value[0] == '/' ? value : "";
}

// A string value of a desktop entry: one line, backslash escapes.
std::string escapeValue(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    switch (text[i]) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      // A leading space would be trimmed by readers.
      case ' ': out += i == 0 ? "\\s" : " "; break;
      default: out += text[i];
    }
  }
  return out;
}

// Exec holds a command line: the target as one quoted argument, where '"',
// '`', '$' and '\' take a backslash, and '%' (field codes) is doubled. The
// result is then escaped like any string value.
std::string execValue(std::string_view target) {
  std::string quoted = "\"";
  for (const char c : target) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return escapeValue(quoted);
}

// Desktop entries need a Name; the file's own name serves.
std::string entryName(const std::wstring& shortcutPath) {
  std::wstring name = shortcutPath.substr(shortcutPath.find_last_of(L'/') + 1);
  const std::wstring_view ext = kShortcutExtension;
  if (name.size() > ext.size() && std::wstring_view(name).substr(name.size() - ext.size()) == ext)
    name.resize(name.size() - ext.size());
  return wideToUtf8(name);
}

}  // namespace

bool createShortcut(const std::wstring& shortcutPath, const std::wstring& targetPath,
                    const std::wstring& workingDir, const std::wstring& iconPath,
                    Failure* errorOut) {
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + escapeValue(entryName(shortcutPath)) + "\n";
  text += "Exec=" + execValue(wideToUtf8(targetPath)) + "\n";
  text += "Path=" + escapeValue(wideToUtf8(workingDir)) + "\n";
  if (!iconPath.empty()) text += "Icon=" + escapeValue(wideToUtf8(iconPath)) + "\n";

  File file = File::createWrite(shortcutPath);
  const bool created = file.isOpen();
  const bool saved = created && file.writeAll(text.data(), text.size());
  file.close();
  if (saved) {
    // Desktops start only launchers marked executable.
    ::chmod(wideToUtf8(shortcutPath).c_str(), 0755);
  } else {
    if (created) deleteFile(shortcutPath);  // no half-written entry
    setError(errorOut, Failure(msg::kShortcutSave).arg("path", shortcutPath));
  }
  return saved;
}

std::wstring knownFolderPath(KnownFolder id) {
  std::string path;
  if (id == KnownFolder::Desktop) {
    path = absoluteEnv("XDG_DESKTOP_DIR");
    if (path.empty() && !absoluteEnv("HOME").empty()) path = absoluteEnv("HOME") + "/Desktop";
  } else {
    path = absoluteEnv("XDG_DATA_HOME");
    if (path.empty() && !absoluteEnv("HOME").empty()) path = absoluteEnv("HOME") + "/.local/share";
    if (!path.empty()) path += "/applications";
  }
  return utf8ToWide(path);
}

std::wstring desktopFolderPath() { return knownFolderPath(KnownFolder::Desktop); }
std::wstring programsFolderPath() { return knownFolderPath(KnownFolder::Programs); }

}  // namespace korvan
