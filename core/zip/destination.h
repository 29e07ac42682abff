// Where an extracted file is written, and how: the one rule for opening an
// entry's destination, whichever thread writes it. A file is written beside
// its destination and moved over it once complete, unless nothing can be
// there; a failed entry then never costs the file it replaces.
#pragma once

#include <string>
#include <string_view>

#include "core/os/failure.h"
#include "core/os/file.h"

namespace korvan {

// What may be at a file's destination, as the extraction knows it.
enum class Destination {
  // A folder that was there before: asked whether it may be replaced, then
  // written beside and moved over.
  MayExist,
  // A name written already this run, in any folder (its first entry was
  // asked): written beside and moved over, landing after that entry.
  Repeated,
  // Nothing can be there (a folder this run made, a name not written yet):
  // written under its own name, one create instead of a create and a move.
  // Given up, it is deleted: it replaced nothing.
  Fresh,
};

// The new file an entry is written into, as `where` allows, or an invalid
// File when the destination may not be replaced or nothing can be created
// there. `part` is the file's name beside `dest` (`dest` + ".korvan-part",
// or the next free of ".korvan-part1" to "7" while entries of one name are
// in flight), or empty when it is written under `dest` itself. Missing
// parent folders are created. A Fresh name that exists after all is
// written beside, as a repeated name is.
File openDestination(const std::wstring& dest, Destination where, std::wstring* part);

// True for a name openDestination gives a part file: NAME.korvan-part, or
// NAME.korvan-part followed by digits. One that is there when a run starts
// was left by an ended run (one install at a time per folder).
bool isPartFileName(std::wstring_view name);
// Deletes the part files an ended run may have left beside `dest`, so that
// they cost neither space nor the names the next part file needs.
void removePartFiles(const std::wstring& dest);

// "falha ao extrair " + dest + " do zip": an entry that could not be read,
// written or closed.
Failure extractFailed(const std::wstring& dest);
// "não foi possível criar " + dest: a destination that could not be opened
// or replaced.
Failure cannotCreate(const std::wstring& dest);

}  // namespace korvan
