// korvan-pack run in-process: its exit code and both outputs.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "pack_cli.h"

namespace korvan::test {

struct PackRun {
  int code;
  std::string out, err;
};

inline PackRun pack(std::vector<std::wstring> args) {
  std::ostringstream out, err;
  const int code = runPackCli(args, out, err);
  return {code, out.str(), err.str()};
}

}  // namespace korvan::test
