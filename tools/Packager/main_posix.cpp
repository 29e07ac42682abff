#include <unistd.h>

#include <iostream>

#include "core/os/text.h"
#include "pack_cli.h"

int main(int argc, char** argv) {
  std::vector<std::wstring> args;
  for (int i = 1; i < argc; ++i) args.push_back(korvan::utf8ToWide(argv[i]));
  return korvan::runPackCli(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}
