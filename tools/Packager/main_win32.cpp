#include <windows.h>

#include <iostream>

#include "pack_cli.h"

int wmain(int argc, wchar_t** argv) {
  // Our output is UTF-8; let the console show it as such.
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::wstring> args;
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
  DWORD mode = 0;
  const bool console = GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
  return korvan::runPackCli(args, std::cout, std::cerr, console);
}
