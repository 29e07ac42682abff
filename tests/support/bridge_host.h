// The bridge talking to a page host over the scripted runtime: what the
// program posts to the page is read back as JSON texts.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/fake_web_runtime.h"
#include "tests/support/temp_dir.h"

namespace korvan::test {

class BridgeHost {
 public:
  BridgeHost();   // installs a ready host as AppState.webHost
  ~BridgeHost();  // removes it

  // Hands `command` to the bridge; returns what it posted meanwhile.
  std::vector<std::string> exchange(const std::string& command);
  // Everything posted since the last call.
  std::vector<std::string> posted();

 private:
  TempDir dir_;
  std::shared_ptr<FakeWeb> web_;
  size_t mark_ = 0;
};

}  // namespace korvan::test
