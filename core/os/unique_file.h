// One maker of new files under names nobody else holds: temporary archives,
// korvan-pack's output before it is moved into place, a file written beside
// the one it will replace.
#pragma once

#include <functional>
#include <string>

#include "core/os/file.h"

namespace korvan {

// The name to try at each attempt (from 0), appended to the base path.
using NameSource = std::function<std::wstring(int attempt)>;

// `before` + `hexDigits` random hex digits + `after`; random per process and
// apart between calls and threads.
NameSource randomNames(std::wstring before, int hexDigits, std::wstring after);

struct UniqueFile {
  File file;
  std::wstring path;  // empty when nothing was created
  explicit operator bool() const { return file.isOpen(); }
};

// Creates base + names(0), base + names(1), ... exclusively (never a name
// that exists, never through a link) until one is created or `tries` names
// have failed. A name that fails while nothing holds it (a missing or
// refusing folder) ends the tries. Fails rather than give back a name this
// call did not create.
UniqueFile createUniqueFile(const std::wstring& base, const NameSource& names, int tries);

}  // namespace korvan
