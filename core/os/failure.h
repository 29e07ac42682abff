// A message as a value: its definition, its arguments and, for a failure,
// the reason beneath it and what the system said. Core and the install steps
// hand these up; the text is made only where it is shown (the diagnostics
// log, the page's event, the classic window, korvan-pack), so a page can say
// it in its own language without reading a sentence back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/os/failure_cause.h"
#include "core/os/messages.h"

namespace korvan {

class Message {
 public:
  struct Arg {
    enum Kind { Text, Number, Inner };
    std::string name;
    Kind kind = Text;
    std::wstring text;
    uint64_t number = 0;
    std::shared_ptr<const Message> inner;
  };

  Message() = default;
  Message(const MessageDef& def) : def_(&def) {}  // NOLINT: a definition without arguments
  // A line no definition describes (a system's own words): shown as it is.
  static Message plain(std::wstring text);

  Message& arg(std::string_view name, std::wstring_view value);
  Message& num(std::string_view name, uint64_t value);
  Message& inner(std::string_view name, Message reason);

  // Nothing noted: no definition and no text.
  bool empty() const { return !def_ && plain_.empty(); }
  const MessageDef* def() const { return def_; }
  std::string_view key() const { return def_ ? def_->key : std::string_view(); }
  const std::vector<Arg>& args() const { return args_; }
  // The argument called `name`; null when there is none.
  const Arg* find(std::string_view name) const;

  // The Portuguese text a player reads.
  std::wstring text() const;
  // English, for korvan-pack: each definition's English template, else its
  // Portuguese one.
  std::wstring english() const;

 private:
  std::wstring render(bool english) const;
  const MessageDef* def_ = nullptr;
  std::vector<Arg> args_;
  std::wstring plain_;
};

// A failure: the message and the system's refusal under it (its class,
// interface and code), when one was met.
struct Failure : Message {
  FailureCause cause;

  Failure() = default;
  Failure(const MessageDef& def) : Message(def) {}  // NOLINT
  Failure(Message message, FailureCause why = {}) : Message(std::move(message)), cause(why) {}

  Failure& arg(std::string_view name, std::wstring_view value) {
    Message::arg(name, value);
    return *this;
  }
  Failure& num(std::string_view name, uint64_t value) {
    Message::num(name, value);
    return *this;
  }
  Failure& because(const FailureCause& why) {
    cause = why;
    return *this;
  }
  // `reason` becomes the {name:m} argument and its cause this failure's.
  static Failure wrap(const MessageDef& outer, std::string_view name, Failure reason);
};

}  // namespace korvan
