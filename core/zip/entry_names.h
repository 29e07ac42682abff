// Entry names against the file system they are extracted into: which names
// stay inside the target folder, when two destinations are the same file,
// and what a folder holds before extraction writes into it. The portable
// rules (Windows' own included, judged on every platform) are in
// entry_names.cpp; the platform's in entry_names_<os>.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/os/file.h"
#include "core/zip/zip_reader.h"

namespace korvan {

// What Windows makes of one path component (between '/' or '\').
WindowsNameFault windowsComponentFault(std::wstring_view component);

// True for a path component the platform would not treat as a plain name
// inside the target folder (on Windows: windowsComponentFault's).
bool isReservedPathComponent(std::wstring_view component);

// A path as this platform's file system compares names: upper-cased where
// names ignore case (Windows, Wine), unchanged elsewhere. Equal results name
// the same file.
std::wstring foldedPath(const std::wstring& path);

// Lists the regular files (with their sizes) and the subfolders directly in
// `folder`, through `seen`, and deletes the part files an ended run left
// there (isPartFileName) instead of listing them. False when the folder
// cannot be read (it does not exist).
bool surveyFolder(const std::wstring& folder,
                  const std::function<void(const FolderItem& item)>& seen);

}  // namespace korvan
