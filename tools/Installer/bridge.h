// The JSON protocol between the page and the program: commands in, exactly
// one response per accepted command out, and events while a job runs.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/os/file.h"
#include "platform_types.h"

namespace korvan {

// A command is {"type":"command","id":N,"cmd":NAME,"params":{...}}; the
// program answers {"type":"response","id":N} with "result" or "error". The
// commands, in the order the dispatch table in bridge.cpp holds them:
//   getInfo                     -> the info object (infoObject below)
//   getFreeSpace {dir}          -> {gb}: GiB free near `dir`, null when unknown
//   browseFolder                -> {dir}: the folder picked, null when cancelled
//   install {dir, wantsSound}   -> {} and the job starts; error "empty_folder",
//                                  or "invalid_folder" (a NUL, or too long)
//   launch                      -> {}, starts the client and closes the window;
//                                  error "busy" while a job runs
//   minimize                    -> {}
//   close                       -> {}, then the window closes
//   dragWindowBy {dx, dy}       -> {} after moving the window
//   pause                       -> {paused: true}: the download lets go of its
//                                  connection and waits; error "not_running"
//                                  when no download runs
//   resume                      -> {paused: false}: it goes on at the next
//                                  byte; error "not_running" the same way
// A "paused" event {paused} follows every change, whoever made it.
// Any other name gets the error "unknown_command".
//
// One message exactly as the web view delivered it. Malformed text, values
// that are not commands, and commands whose members have unexpected types
// get no answer.
void handleBridgeCommand(const std::wstring& text);

void postResponse(int32_t id, const nlohmann::json& result);
void postErrorResponse(int32_t id, const std::string& error);
void emitEvent(const std::string& name, const nlohmann::json& payload);

// Compact UTF-8 JSON, non-ASCII unescaped, keys in ascending order.
std::string serializeMessage(const nlohmann::json& message);

// The info object that answers getInfo.
nlohmann::json infoObject();

// GiB available on the volume of `path` or its nearest answering parent (at
// most 8 queries); -1 when none answers.
double freeSpaceGb(const std::wstring& path, const VolumeQuery& query);
double freeSpaceGb(const std::wstring& path);

// Platform operations (per-platform source; without a window system they act
// on nothing).
std::wstring browseForFolder(WindowHandle owner);
void minimizeMainWindow();
void closeMainWindow();
void moveMainWindowBy(int dx, int dy);
void launchClient(const std::wstring& clientPath, const std::wstring& workingDir);

}  // namespace korvan
