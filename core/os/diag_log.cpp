#include "core/os/diag_log.h"

#include <cstdio>
#include <mutex>

#include "core/os/diag_log_platform.h"
#include "core/os/text.h"

namespace korvan {

namespace {

struct Log {
  std::mutex mutex;
  intptr_t handle = diag::kNoLog;
  uint64_t written = 0;
  uint64_t limit = 0;
};

Log& theLog() {
  // Never torn down: a detached job may still log while the process exits.
  static Log* log = new Log();
  return *log;
}

constexpr char kLimitLine[] = "log limit reached; later lines are dropped";

// Under the mutex.
void writeLine(Log& log, std::string_view text) {
  std::string line = diag::utcTimestamp();
  line += ' ';
  line.append(text);
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  line += '\n';
  // The last line always fits: room for it is kept back.
  const uint64_t room = sizeof kLimitLine + 32;
  if (log.written + line.size() + room > log.limit) {
    line = diag::utcTimestamp() + ' ' + kLimitLine + '\n';
    diag::writeLog(log.handle, line.data(), line.size());
    diag::closeLog(log.handle);
    log.handle = diag::kNoLog;
    return;
  }
  if (diag::writeLog(log.handle, line.data(), line.size())) log.written += line.size();
}

}  // namespace

void startDiagLog(const std::wstring& folder, uint64_t limitBytes) {
  Log& log = theLog();
  const std::lock_guard<std::mutex> lock(log.mutex);
  if (log.handle != diag::kNoLog) diag::closeLog(log.handle);
  log.handle = diag::kNoLog;
  if (folder.empty()) return;
  diag::renameOver(folder + kDiagLogName, folder + kDiagLogPreviousName);
  log.handle = diag::openLog(folder + kDiagLogName);
  log.written = 0;
  log.limit = limitBytes;
}

void stopDiagLog() {
  Log& log = theLog();
  const std::lock_guard<std::mutex> lock(log.mutex);
  if (log.handle != diag::kNoLog) diag::closeLog(log.handle);
  log.handle = diag::kNoLog;
}

void diagLog(std::string_view line) {
  Log& log = theLog();
  const std::lock_guard<std::mutex> lock(log.mutex);
  if (log.handle != diag::kNoLog) writeLine(log, line);
}

void diagLog(std::wstring_view line) { diagLog(std::string_view(wideToUtf8(line))); }

std::string hexCode(uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(code));
  return text;
}

std::string causeText(const FailureCause& cause) {
  if (cause.source.empty()) return "no system code noted";
  const std::string_view kind = failureKindName(cause.kind);
  std::string text = kind.empty() ? std::string("unclassified") : std::string(kind);
  text += ", ";
  text.append(cause.source);
  text += ' ';
  // HRESULTs read best in hex, every other code in decimal.
  text += cause.source == "HRESULT" ? hexCode(static_cast<uint32_t>(cause.code)) : std::to_string(cause.code);
  return text;
}

}  // namespace korvan
