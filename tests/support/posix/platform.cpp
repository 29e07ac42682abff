#include "tests/support/platform.h"

namespace korvan::test {

bool underWine() { return false; }

}  // namespace korvan::test
