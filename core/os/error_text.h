// How fallible operations report: they return false and, when `errorOut` is
// not null, replace (never append to) its content with a lower-case
// Portuguese fragment that ends with its subject where there is one. Callers
// add their own capitalised prefix. The fragments several components share
// live in the message table (messages.h), so each is typed once.
#pragma once

#include <string>
#include <string_view>

#include "core/os/messages.h"

namespace korvan {

// Replaces the caller's text with `text` + `subject`; a null errorOut is fine.
inline void setError(std::wstring* errorOut, std::wstring_view text, std::wstring_view subject = {}) {
  if (!errorOut) return;
  errorOut->assign(text);
  errorOut->append(subject);
}

}  // namespace korvan
