// Without a window system, the window and shell operations of the bridge
// write what they would have done here, one line each, for tests to read.
#pragma once

#include <string>
#include <vector>

namespace korvan {

std::vector<std::wstring>& windowJournal();

}  // namespace korvan
