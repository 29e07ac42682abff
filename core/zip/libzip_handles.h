// Owners of libzip's handles: an archive open for reading (discarded, never
// written back), an entry being read, and a source not yet given to an
// archive.
#pragma once

#include <zip.h>

#include "core/os/unique_handle.h"

namespace korvan {

struct DiscardArchive {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct CloseEntryFile {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
struct FreeZipSource {
  void operator()(zip_source_t* source) const { zip_source_free(source); }
};

using UniqueArchive = UniqueHandle<zip_t*, DiscardArchive>;
using UniqueEntryFile = UniqueHandle<zip_file_t*, CloseEntryFile>;
using UniqueZipSource = UniqueHandle<zip_source_t*, FreeZipSource>;

}  // namespace korvan
