// Entry of the installer stub.
#include <windows.h>

#include "app_state.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  korvan::loadAppState();
  return 0;
}
