// korvan-pack: composes offline and online installer packages from the stub,
// inspects a package's footer and verifies a finished package.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace korvan {

// `args` excludes the program name. Returns the process exit code:
// 0 success, 1 a failure (or no footer for inspect, or a package that would
// not install for verify), 2 bad usage. Progress goes to `err` only when it
// is a terminal: in a CI log the carriage returns are noise.
int runPackCli(const std::vector<std::wstring>& args, std::ostream& out, std::ostream& err,
               bool errIsTerminal = false);
// The same from arguments in UTF-8 bytes (POSIX's argv): text that is not
// UTF-8 is refused before anything runs.
int runPackCliUtf8(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
                   bool errIsTerminal = false);

}  // namespace korvan
