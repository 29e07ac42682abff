#include "tests/support/file_size_limit.h"

namespace korvan::test {

// Windows has no per-process file size limit.
FileSizeLimit::FileSizeLimit(uint64_t) {}
FileSizeLimit::~FileSizeLimit() = default;

}  // namespace korvan::test
