// What the zip code needs from the operating system beyond the file layer.
#pragma once

#include <zip.h>

#include <string>
#include <string_view>

namespace korvan {

// True for a path component the platform would not treat as a plain name
// inside the target folder (a stream or device name on Windows).
bool isReservedPathComponent(std::wstring_view component);

// libzip's own file source for a named archive it will write: it writes a
// temporary file beside the path and renames it over the path on success.
zip_source_t* namedZipSourceForWriting(const std::wstring& path, zip_error_t* error);

}  // namespace korvan
