#include <windows.h>

#include "tests/support/known_folders.h"

namespace korvan::test {

// The tests run in a throw-away Wine prefix: its desktop is the test's own.
// GetTempPathW reads TMP, then TEMP.
KnownFoldersInto::KnownFoldersInto(const TempDir& dir) : temp_(dir.path() / "tmp") {
  std::filesystem::create_directories(temp_);
  set(L"TMP", temp_);
  set(L"TEMP", temp_);
}

bool KnownFoldersInto::pointDesktopAt(const std::filesystem::path&) { return false; }

void KnownFoldersInto::set(const std::wstring& name, const std::filesystem::path& value) {
  std::wstring old(32768, L'\0');
  const DWORD n = GetEnvironmentVariableW(name.c_str(), old.data(), 32768);
  old.resize(n < 32768 ? n : 0);
  saved_.emplace_back(name, n > 0 && n < 32768 ? std::optional<std::wstring>(old) : std::nullopt);
  SetEnvironmentVariableW(name.c_str(), widePath(value).c_str());
}

KnownFoldersInto::~KnownFoldersInto() {
  for (auto it = saved_.rbegin(); it != saved_.rend(); ++it)
    SetEnvironmentVariableW(it->first.c_str(), it->second ? it->second->c_str() : nullptr);
}

}  // namespace korvan::test
