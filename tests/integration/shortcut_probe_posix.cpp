/*
 * Reads a desktop entry back into ShortcutContent, and points HOME and the XDG folder variables
 * into a test folder for the life of a ShortcutTestScope. readShortcut wants "[Desktop Entry]" as
 * the very first line, then splits every later line at its first '=', runs the value through
 * unescapeValue, and for Exec also through unquoteExec, so the target passes two decodings in that
 * order. The scope records each variable's old value, or that it was unset, before overwriting any
 * of them, and its destructor puts them back through setEnvironment.
 */
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/os/text.h"
#include "tests/integration/shortcut_probe.h"
#include "tests/support/temp_dir.h"

namespace korvan::test {

namespace {

// The string-value escapes of a desktop entry.
std::string unescapeValue(const std::string& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    // A backslash as the last character has nothing to escape and is kept as is.
    if (v[i] != '\\' || i + 1 == v.size()) {
      out += v[i];
      continue;
    }
    const char c = v[++i];
    // Only s, n, t and r have a meaning; any other escaped character stands for itself, so "\\\\"
    // gives one backslash and "\\;" gives ";".
    out += c == 's' ? ' ' : c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c;
  }
  return out;
}

// Exec after unescaping: one double-quoted argument; inside it a backslash
// takes the next character literally; "%%" is a literal percent.
std::optional<std::string> unquoteExec(const std::string& exec) {
  // The whole value must be one quoted argument, so a bare path or a single quote character is
  // refused.
  if (exec.size() < 2 || exec.front() != '"' || exec.back() != '"') return std::nullopt;
  std::string out;
  for (size_t i = 1; i + 1 < exec.size(); ++i) {
    if (exec[i] == '\\') {
      const char c = exec[++i];
      // Only these four may follow a backslash; anything else refuses the line rather than
      // guessing.
      if (c != '"' && c != '`' && c != '$' && c != '\\') return std::nullopt;
      out += c;
    } else if (exec[i] == '%') {
      // Inside the argument "50%%.exe" becomes "50%.exe", while "%f" or any other field code
      // refuses the line.
      if (exec[++i] != '%') return std::nullopt;  // a field code
      out += '%';
    } else if (exec[i] == '"') {
      return std::nullopt;  // would end the argument early
    } else {
      out += exec[i];
    }
  }
  return out;
}

}  // namespace

bool readShortcut(const std::wstring& path, ShortcutContent* out) {
  std::ifstream in(fsPath(path));
  std::string line;
  if (!std::getline(in, line) || line != "[Desktop Entry]") return false;
  *out = {};
  bool hasExec = false;
  while (std::getline(in, line)) {
    const size_t eq = line.find('=');
    // Any line without '=', a blank one included, fails the whole read.
    if (eq == std::string::npos) return false;
    const std::string key = line.substr(0, eq), value = unescapeValue(line.substr(eq + 1));
    if (key == "Exec") {
      const auto target = unquoteExec(value);
      if (!target) return false;
      out->target = utf8ToWide(*target);
      hasExec = true;
    } else if (key == "Path") {
      out->workingDir = utf8ToWide(value);
    } else if (key == "Icon") {
      out->icon = utf8ToWide(value);
    }
  }
  // Path and Icon are optional, Exec is not; a later Exec line replaces an earlier one.
  return hasExec;
}

struct ShortcutTestScope::Saved {
  // Name and old value, nullopt when the variable was unset, so the destructor can remove it again
  // instead of setting it empty.
  std::vector<std::pair<std::string, std::optional<std::string>>> vars;
};

ShortcutTestScope::ShortcutTestScope(const std::wstring& home) : saved_(new Saved) {
  const std::string h = wideToUtf8(home);
  for (const char* name : {"HOME", "XDG_DESKTOP_DIR", "XDG_DATA_HOME"}) {
    const char* v = std::getenv(name);
    saved_->vars.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  // Set only after all three are saved, so a variable is never recorded after the scope has
  // already changed it.
  setEnvironment("HOME", h.c_str());
  setEnvironment("XDG_DESKTOP_DIR", (h + "/Desktop").c_str());
  setEnvironment("XDG_DATA_HOME", (h + "/.local/share").c_str());
}

ShortcutTestScope::~ShortcutTestScope() {
  for (const auto& [name, value] : saved_->vars)
    setEnvironment(name.c_str(), value ? value->c_str() : nullptr);
}

void setEnvironment(const char* name, const char* value) {
  if (value)
    ::setenv(name, value, 1);
  else
    ::unsetenv(name);
}

}  // namespace korvan::test
