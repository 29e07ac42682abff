// How fallible operations report: they return false and, when `errorOut` is
// not null, replace (never append to) its content with a lower-case
// Portuguese fragment that ends with its subject where there is one. Callers
// add their own capitalised prefix. The fragments several components share
// live here, so each is typed once.
#pragma once

#include <string>
#include <string_view>

namespace korvan {

inline constexpr wchar_t kCannotOpen[] = L"não foi possível abrir ";
inline constexpr wchar_t kCannotCreate[] = L"não foi possível criar ";

// Replaces the caller's text with `text` + `subject`; a null errorOut is fine.
inline void setError(std::wstring* errorOut, std::wstring_view text, std::wstring_view subject = {}) {
  if (!errorOut) return;
  errorOut->assign(text);
  errorOut->append(subject);
}

}  // namespace korvan
