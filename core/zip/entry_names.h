// Entry names against the file system they are extracted into: which names
// stay inside the target folder, and when two destinations are the same file.
// The platform's rules are in entry_names_<os>.cpp.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace korvan {

// True for a path component the platform would not treat as a plain name
// inside the target folder (a stream or device name on Windows).
bool isReservedPathComponent(std::wstring_view component);

// A destination's identity on this platform's file system: Windows (and
// Wine) compare names without case. Equal paths give equal keys.
size_t destinationKey(const std::wstring& path);

}  // namespace korvan
