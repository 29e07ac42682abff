// Facts about where the tests run.
#pragma once

namespace korvan::test {

// True when the Windows build runs under Wine rather than Windows.
bool underWine();

}  // namespace korvan::test
