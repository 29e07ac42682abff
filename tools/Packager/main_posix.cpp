/*
 * Runs the packer on the arguments, telling it whether stderr is a terminal.
 */
#include <unistd.h>

#include <iostream>

#include "pack_cli.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  return korvan::runPackCliUtf8(args, std::cout, std::cerr, isatty(STDERR_FILENO) == 1);
}
