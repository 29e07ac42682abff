/*
 * Keeps one process-wide log behind a mutex. startDiagLog moves the current file to the previous
 * name, opens a fresh one and sets its byte limit; diagLog hands a line's pieces to writeLine
 * while a handle is open; stopDiagLog closes it. writeLine counts only the bytes that reached the
 * file. Once a line would cut into the kept-back room, writeLine writes the limit line and closes
 * the log, so every later call does nothing until the next start.
 */
#include "core/os/diag_log.h"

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

constexpr char kLimitLine[] = "log limit reached";

// "2026-12-13T15:00:27.123Z ", filled in by hand into its pattern.
std::string timestamp() {
  const diag::UtcTime t = diag::utcNow();
  std::string text = "0000-00-00T00:00:00.000Z ";
  const struct {
    unsigned value;
    size_t end;  // one past its last digit
  } parts[] = {{t.year, 4}, {t.month, 7}, {t.day, 10}, {t.hour, 13}, {t.minute, 16}, {t.second, 19}, {t.millisecond, 23}};
  // Each value is written right to left, starting one past its last digit. Zeros already in the
  // pattern serve as leading digits, and the check for '0' stops an over-long value at a
  // separator. Example: month 7 with end 7 puts '7' at index 6, giving "-07-".
  for (const auto& p : parts)
    for (size_t at = p.end, value = p.value; at-- > 0 && value != 0 && text[at] == '0'; value /= 10)
      text[at] = static_cast<char>('0' + value % 10);
  return text;
}

// Under the mutex.
void writeLine(Log& log, std::initializer_list<DiagText> pieces) {
  std::string line = timestamp();
  for (const DiagText& piece : pieces) piece.appendTo(line);
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  line += '\n';
  // The last line always fits: room for it is kept back.
  const uint64_t room = sizeof kLimitLine + 32;
  // The kept-back room is 50 bytes: sizeof kLimitLine is 18 with its terminator, plus 32. A line
  // is written only while written + its size + 50 stays within the limit.
  if (log.written + line.size() + room > log.limit) {
    line = timestamp() + kLimitLine + '\n';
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
  std::wstring current = folder, previous = folder;
  current += kDiagLogName;
  previous += kDiagLogPreviousName;
  // When no current log exists the rename does nothing, so the previous log is replaced only by a
  // newer one.
  diag::renameOver(current, previous);
  log.handle = diag::openLog(current);
  log.written = 0;
  log.limit = limitBytes;
}

void stopDiagLog() {
  Log& log = theLog();
  const std::lock_guard<std::mutex> lock(log.mutex);
  if (log.handle != diag::kNoLog) diag::closeLog(log.handle);
  log.handle = diag::kNoLog;
}

void diagLog(std::initializer_list<DiagText> pieces) {
  Log& log = theLog();
  const std::lock_guard<std::mutex> lock(log.mutex);
  if (log.handle != diag::kNoLog) writeLine(log, pieces);
}

DiagText::DiagText(int64_t number) {
  // The negation is done in unsigned arithmetic, so INT64_MIN, whose negation overflows int64_t,
  // still gives 9223372036854775808 and fits the 20 digits with its sign.
  uint64_t magnitude = number < 0 ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
  char reversed[20];
  int n = 0;
  do {
    reversed[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (number < 0) digits_[length_++] = '-';
  while (n > 0) digits_[length_++] = reversed[--n];
}

DiagText DiagText::hex(uint32_t code) {
  DiagText text;
  text.digits_[text.length_++] = '0';
  text.digits_[text.length_++] = 'x';
  for (int shift = 28; shift >= 0; shift -= 4) text.digits_[text.length_++] = "0123456789ABCDEF"[(code >> shift) & 0xF];
  return text;
}

void DiagText::appendTo(std::string& line) const {
  if (length_ != 0)
    line.append(digits_, length_);
  else if (isWide_)
    line += wideToUtf8(wide_);
  else
    line.append(utf8_);
}


}  // namespace korvan
