// A message as its meaning — key and arguments, a reason nested in its
// place — for tests that check what a failure says, not its wording (the
// message test holds each definition's exact text), a text argument quoted
// so that a number posted as text shows:
//   zip.no_space(dir="C:\K", need=4, free=1)
#pragma once

#include <string>

#include "core/os/failure.h"
#include "core/os/text.h"

namespace korvan::test {

inline std::string meaning(const Message& m) {
  if (!m.def()) return "\"" + wideToUtf8(m.text()) + "\"";
  std::string out(m.key());
  out += "(";
  for (size_t i = 0; i < m.args().size(); ++i) {
    const Message::Arg& a = m.args()[i];
    if (i > 0) out += ", ";
    out += a.name + "=";
    if (a.kind == Message::Arg::Number) out += std::to_string(a.number);
    if (a.kind == Message::Arg::Text) out += "\"" + wideToUtf8(a.text) + "\"";
    if (a.kind == Message::Arg::Inner && a.inner) out += meaning(*a.inner);
  }
  return out + ")";
}

}  // namespace korvan::test
