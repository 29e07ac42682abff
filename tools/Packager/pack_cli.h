// korvan-pack: composes offline and online installer packages from the stub
// and inspects a package's footer.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace korvan {

// `args` excludes the program name. Returns the process exit code:
// 0 success, 1 a failure (or no footer for inspect), 2 bad usage.
int runPackCli(const std::vector<std::wstring>& args, std::ostream& out, std::ostream& err);

}  // namespace korvan
