/*
 * Builds messages by appending named arguments to a list and renders them only when asked. render
 * picks the English template when one exists and English is wanted, else the Portuguese one, and
 * fills in arguments by name, rendering inner messages in the same language. A message without a
 * definition returns its plain text unchanged. wrap nests one failure inside another and lifts its
 * cause to the outer one.
 */
#include "core/os/failure.h"

#include <utility>

namespace korvan {

Message Message::plain(std::wstring text) {
  Message m;
  m.plain_ = std::move(text);
  return m;
}

Message& Message::arg(std::string_view name, std::wstring_view value) {
  Arg a;
  a.name = name;
  a.text = value;
  args_.push_back(std::move(a));
  return *this;
}

Message& Message::num(std::string_view name, uint64_t value) {
  Arg a;
  a.name = name;
  a.kind = Arg::Number;
  a.number = value;
  args_.push_back(std::move(a));
  return *this;
}

Message& Message::inner(std::string_view name, Message reason) {
  Arg a;
  a.name = name;
  a.kind = Arg::Inner;
  a.inner = std::make_shared<const Message>(std::move(reason));
  args_.push_back(std::move(a));
  return *this;
}

// Linear search that returns the first match, so when a name was added twice the earlier argument
// wins.
const Message::Arg* Message::find(std::string_view name) const {
  for (const Arg& a : args_)
    if (a.name == name) return &a;
  return nullptr;
}

std::wstring Message::text() const { return render(false); }
std::wstring Message::english() const { return render(true); }

// Literal runs copied, each {name} or {name:kind} replaced by its argument's
// text; an argument that is missing is left empty.
std::wstring Message::render(bool english) const {
  if (!def_) return plain_;
  const std::wstring_view tpl = english && !def_->en.empty() ? def_->en : def_->pt;
  std::wstring out;
  size_t start = 0;
  for (;;) {
    const size_t open = tpl.find(L'{', start);
    // When no '{' remains, close is npos too. A missing or unclosed brace therefore ends the loop,
    // and the rest of the template is copied literally.
    const size_t close = open == std::wstring_view::npos ? open : tpl.find(L'}', open);
    if (close == std::wstring_view::npos) break;
    out.append(tpl.substr(start, open - start));
    const std::wstring_view inside = tpl.substr(open + 1, close - open - 1);
    // Only the text before ':' names the argument: {reason:m} looks up "reason", and the part
    // after the colon is ignored here.
    const std::wstring_view wname = inside.substr(0, inside.find(L':'));
    std::string name;
    // Each wchar_t is narrowed by a plain cast, which matches argument names written in ASCII.
    for (wchar_t c : wname) name.push_back(static_cast<char>(c));
    if (const Arg* a = find(name)) {
      switch (a->kind) {
        case Arg::Text:
          out += a->text;
          break;
        case Arg::Number:
          out += std::to_wstring(a->number);
          break;
        case Arg::Inner:
          if (a->inner) out += a->inner->render(english);
          break;
      }
    }
    start = close + 1;
  }
  out.append(tpl.substr(start));
  return out;
}

Failure Failure::wrap(const MessageDef& outer, std::string_view name, Failure reason) {
  // Only the Message part of reason is stored as the inner argument, so its cause is set aside and
  // given to the outer failure.
  const FailureCause why = reason.cause;
  Failure f(outer);
  f.Message::inner(name, std::move(static_cast<Message&>(reason)));
  f.cause = why;
  return f;
}

}  // namespace korvan
