// Arbitrary page messages into the bridge (with a host over the scripted
// runtime): no input may crash it, and every answer is one valid JSON object.
#include <cstdlib>
#include <memory>

#include <nlohmann/json.hpp>

#include "app_state.h"
#include "bridge.h"
#include "core/os/text.h"
#include "tests/support/bridge_host.h"

using namespace korvan;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static test::BridgeHost* host = [] {
    appState().mode = InstallMode::Online;
    return new test::BridgeHost();
  }();
  const std::string text(reinterpret_cast<const char*>(data), size);
  // An install with a real folder would start a job that creates it: keep
  // the fuzzer off the file system (every other install path still runs).
  const auto parsed = nlohmann::json::parse(text, nullptr, false);
  if (parsed.is_object() && parsed.contains("params") && parsed["params"].is_object()) {
    const auto& params = parsed["params"];
    if (params.contains("dir") && params["dir"].is_string() && !params["dir"].get<std::string>().empty())
      return 0;
  }
  for (const std::string& out : host->exchange(text)) {
    const auto answer = nlohmann::json::parse(out, nullptr, false);
    if (!answer.is_object() || answer.value("type", "") != "response") std::abort();
  }
  return 0;
}
