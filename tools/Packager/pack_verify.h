// korvan-pack verify: checks a finished package as the installer will read it.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace korvan::pack {

// `args` starts with "verify". Exit code: 0 the package would install, 1 it
// would not (or wrongly), 2 bad usage. `progress` on `err` when it is a terminal.
int runVerify(const std::vector<std::wstring>& args, std::ostream& out, std::ostream& err,
              bool progress);

}  // namespace korvan::pack
