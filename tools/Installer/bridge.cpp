/*
 * Turns each message text from the web view into at most one command handler call, and every reply
 * or event into a message posted back through the web host held in AppState. Incoming text is
 * screened for nesting depth, parsed, and dispatched by exact name through a fixed table. The
 * param readers throw Malformed on a wrong type, which handleBridgeCommand swallows, so no answer
 * goes out. Handlers reach the install job, the pause gate and the platform window functions, and
 * every outgoing message passes through send, which does nothing while no web host exists.
 */
#include "bridge.h"

#include <cmath>
#include <limits>
#include <string_view>

#include "app_state.h"
#include "core/os/file.h"
#include "core/os/text.h"
#include "core/webview/webview_host.h"
#include "install_job.h"
#include "korvan_version.h"
#include "pause_gate.h"

namespace korvan {

using nlohmann::json;

namespace {

// A member of an unexpected JSON type: the command is dropped unanswered.
struct Malformed {};

// A missing key reads as 0. An integer, or a float truncated toward zero, is accepted only inside
// the int32 range: 2.9 gives 2, while 3000000000 throws Malformed. Any other type also throws.
int32_t readInt(const json& params, const char* key) {
  const auto it = params.find(key);
  if (it == params.end()) return 0;
  if (it->is_number_integer()) {
    // Signed or unsigned, it must fit.
    if (it->is_number_unsigned()) {
      const auto v = it->get<uint64_t>();
      if (v > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) throw Malformed{};
      return static_cast<int32_t>(v);
    }
    const auto v = it->get<int64_t>();
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
      throw Malformed{};
    return static_cast<int32_t>(v);
  }
  if (it->is_number_float()) {
    // The range test is negated so that NaN, whose comparisons are all false, is also rejected.
    const double v = std::trunc(it->get<double>());
    if (!(v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max()))
      throw Malformed{};
    return static_cast<int32_t>(v);
  }
  throw Malformed{};
}

// A missing key reads as the empty string, so handlers cannot tell it from "". A non-string value
// throws.
std::string readString(const json& params, const char* key) {
  const auto it = params.find(key);
  if (it == params.end()) return {};
  if (!it->is_string()) throw Malformed{};
  return it->get<std::string>();
}

// The fallback applies only when the key is absent; a present non-boolean throws instead.
bool readBool(const json& params, const char* key, bool fallback) {
  const auto it = params.find(key);
  if (it == params.end()) return fallback;
  if (!it->is_boolean()) throw Malformed{};
  return it->get<bool>();
}

// Params of a command that reads them must be an object.
const json& objectParams(const json& params) {
  if (!params.is_object()) throw Malformed{};
  return params;
}

// Without a web host, responses and events are dropped silently.
void send(const json& message) {
  WebViewHost* host = appState().webHost.get();
  if (!host) return;
  host->postJson(utf8ToWide(serializeMessage(message)));
}

void handleGetInfo(int32_t id, const json&) { postResponse(id, infoObject()); }

void handleGetFreeSpace(int32_t id, const json& params) {
  // A negative result means no volume answered, and it is sent as null.
  const double gb = freeSpaceGb(utf8ToWide(readString(objectParams(params), "dir")));
  postResponse(id, {{"gb", gb >= 0 ? json(gb) : json(nullptr)}});
}

void handleBrowseFolder(int32_t id, const json&) {
  const std::wstring dir = browseForFolder(appState().mainWindow);
  postResponse(id, {{"dir", dir.empty() ? json(nullptr) : json(wideToUtf8(dir))}});
}

// A NUL would cut the folder short at the system call, and no Windows path
// is longer than 32,767 characters.
constexpr size_t kMaxPathChars = 32767;
bool isUsableFolderText(const std::wstring& dir) {
  return dir.find(L'\0') == std::wstring::npos && dir.size() <= kMaxPathChars;
}

void handleInstall(int32_t id, const json& params) {
  const json& p = objectParams(params);
  const std::wstring typed = utf8ToWide(readString(p, "dir"));
  const bool wantsSound = readBool(p, "wantsSound", true);
  if (typed.empty()) {
    postErrorResponse(id, "empty_folder");
    return;
  }
  // Both the typed text and the folder derived from it are checked, because installFolder's result
  // can differ from what was typed.
  const std::wstring dir = installFolder(typed);
  if (!isUsableFolderText(typed) || !isUsableFolderText(dir)) {
    postErrorResponse(id, "invalid_folder");
    return;
  }
  // Stored before the job starts so that a later launch command knows where the client lives.
  appState().installDir = dir;
  startInstallJob({dir, wantsSound});
  postResponse(id, json::object());
}

void handleLaunch(int32_t id, const json&) {
  const AppState& app = appState();
  if (installJobActive()) {
    postErrorResponse(id, "busy");
    return;
  }
  // Before any installation there is no folder: starting "\Launcher.exe" from
  // the current drive's root would run whatever sits there.
  if (!app.installDir.empty())
    launchClient(app.installDir + kPathSeparator + launcherName(app.footer), app.installDir);
  // The response is posted before the window closes so the page still receives its answer.
  postResponse(id, json::object());
  closeMainWindow();
}

void handleMinimize(int32_t id, const json&) {
  minimizeMainWindow();
  postResponse(id, json::object());
}

void handleClose(int32_t id, const json&) {
  // Answered first for the same reason as launch: closing may end the web view.
  postResponse(id, json::object());
  closeMainWindow();
}

// The state after the command; the "paused" event follows a change.
void answerPause(int32_t id, PauseState state) {
  if (state == PauseState::Idle) {
    postErrorResponse(id, "not_running");
    return;
  }
  postResponse(id, {{"paused", state == PauseState::Paused}});
}

void handlePause(int32_t id, const json&) { answerPause(id, pauseInstall()); }

void handleResume(int32_t id, const json&) { answerPause(id, resumeInstall()); }

void handleDragWindowBy(int32_t id, const json& params) {
  const json& p = objectParams(params);
  const int32_t dx = readInt(p, "dx");
  const int32_t dy = readInt(p, "dy");
  moveMainWindowBy(dx, dy);
  postResponse(id, json::object());
}

// The commands, in the order bridge.h lists them.
struct Command {
  std::string_view name;
  void (*handle)(int32_t id, const json& params);
};
// Searched linearly and the first exact match wins, so the names must stay unique.
constexpr Command kCommands[] = {
    {"getInfo", handleGetInfo},
    {"getFreeSpace", handleGetFreeSpace},
    {"browseFolder", handleBrowseFolder},
    {"install", handleInstall},
    {"launch", handleLaunch},
    {"minimize", handleMinimize},
    {"close", handleClose},
    {"dragWindowBy", handleDragWindowBy},
    {"pause", handlePause},
    {"resume", handleResume},
};

void dispatch(const json& message) {
  if (!message.is_object()) return;
  const auto type = message.find("type");
  // Any message whose type is not the string "command" is ignored without an answer.
  if (type == message.end() || !type->is_string() || type->get<std::string>() != "command") return;
  // A missing id reads as 0, and the reply carries that 0.
  const int32_t id = readInt(message, "id");
  const std::string cmd = readString(message, "cmd");
  const auto paramsIt = message.find("params");
  // Absent params act as an empty object, so commands that ignore params still run. Present params
  // that are not an object make objectParams throw.
  const json params = paramsIt == message.end() ? json::object() : *paramsIt;

  for (const Command& command : kCommands) {
    if (command.name == cmd) {
      command.handle(id, params);
      return;
    }
  }
  postErrorResponse(id, "unknown_command");
}

}  // namespace

// The strict error handler makes a string holding invalid UTF-8 throw json::type_error rather than
// be replaced. Width -1 gives compact output, and false keeps non-ASCII unescaped.
std::string serializeMessage(const json& message) {
  // nlohmann's default object type is a std::map: keys come out sorted.
  return message.dump(-1, ' ', false, json::error_handler_t::strict);
}

namespace {

// Arrays and objects nested deeper than any command needs. Checked on the
// text before parsing: a deep value would overflow the stack when copied or
// destroyed, so it must never be built.
constexpr int kMaxNesting = 64;

// Counts the brackets that open outside strings. Unbalanced closers only lower the depth and are
// left for the parser to reject. For example, 65 nested "[" return true at the 65th.
bool nestsTooDeep(const std::string& text) {
  int depth = 0;
  bool inString = false;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      // The character after a backslash is skipped, so an escaped quote does not end the string.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxNesting) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}

}  // namespace

void handleBridgeCommand(const std::wstring& text) {
  json message;
  try {
    const std::string utf8 = wideToUtf8(text);
    // The check runs before parse so that an over-deep value is never built. Parse is called with
    // exceptions on and comments not allowed.
    if (nestsTooDeep(utf8)) return;
    message = json::parse(utf8, nullptr, true, false);
  } catch (const json::exception&) {
    return;
  }
  // A json exception here can come from a get inside a handler or from serializeMessage in send.
  // Either way the command ends without an answer.
  try {
    dispatch(message);
  } catch (const Malformed&) {
  } catch (const json::exception&) {
  }
}

void postResponse(int32_t id, const json& result) {
  send({{"type", "response"}, {"id", id}, {"result", result}});
}

void postErrorResponse(int32_t id, const std::string& error) {
  send({{"type", "response"}, {"id", id}, {"error", error}});
}

void emitEvent(const std::string& name, const json& payload) {
  send({{"type", "event"}, {"name", name}, {"payload", payload}});
}

// Every mode other than Offline, Unconfigured included, reports "online". Offline reports the zip
// size as its main size, and soundSizeBytes is null unless an online package has sound.
json infoObject() {
  const AppState& app = appState();
  const InstallerFooter& f = app.footer;
  const bool offline = app.mode == InstallMode::Offline;
  const bool hasSound = app.mode == InstallMode::Online && packageHasSound(f);
  return {
      {"mode", offline ? "offline" : "online"},
      {"dir", wideToUtf8(proposedInstallDir(f))},
      {"hasSound", hasSound},
      {"mainSizeBytes", offline ? f.zipSize : f.mainSizeBytes},
      {"soundSizeBytes", hasSound ? json(f.soundSizeBytes) : json(nullptr)},
      {"version", KORVAN_VERSION},
  };
}

// Dividing by 1073741824 (2^30) gives GiB: 5368709120 available bytes become 5.0.
double freeSpaceGb(const std::wstring& start, const VolumeQuery& query) {
  uint64_t available = 0;
  if (!availableBytesNear(start, query, &available)) return -1;
  return static_cast<double>(available) / 1073741824.0;
}

// Uses the real volume query; the two-argument form lets tests substitute their own.
double freeSpaceGb(const std::wstring& path) { return freeSpaceGb(path, availableBytesOnVolume); }

}  // namespace korvan
