// The diagnostics log: what support needs to tell why a run went as it did,
// one timestamped line per event (the package, the web runtime and each stage
// of its start, the install's steps, every failure with the system's code
// behind its text). Lines come from any thread; the log never fails the
// caller: one that cannot be written is skipped without a word, and it keeps
// the thread's last error and failure cause as they were.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>


namespace korvan {

// In the temporary folder. The "Korvan_Install-" prefix of the temporary
// archives is not theirs: a sweep never takes them.
inline constexpr wchar_t kDiagLogName[] = L"Korvan_Install.log";
inline constexpr wchar_t kDiagLogPreviousName[] = L"Korvan_Install.1.log";
inline constexpr uint64_t kDiagLogLimit = 1u << 20;

// A piece of a line: UTF-8 or wide text, a decimal number, or a code in
// hex. Lines are given as a list of pieces, joined under the log's lock, so
// that a call site builds no strings of its own (this code ships in the
// stub, where every kilobyte counts).
class DiagText {
 public:
  DiagText(std::string_view text) : utf8_(text) {}
  DiagText(const char* text) : utf8_(text) {}
  DiagText(const std::string& text) : utf8_(text) {}
  DiagText(std::wstring_view text) : wide_(text), isWide_(true) {}
  DiagText(const wchar_t* text) : DiagText(std::wstring_view(text)) {}
  DiagText(const std::wstring& text) : DiagText(std::wstring_view(text)) {}
  DiagText(int64_t number);
  // "0x80070002": how HRESULTs and other 32-bit codes are written.
  static DiagText hex(uint32_t code);
  void appendTo(std::string& line) const;

 private:
  DiagText() = default;
  std::string_view utf8_;
  std::wstring_view wide_;
  bool isWide_ = false;
  char digits_[20];  // a number's text, when `length_` is not 0 (left unset otherwise: no cost)
  uint8_t length_ = 0;
};

// Begins this run's log in `folder` (ending in a separator): the log found
// there becomes the previous one, replacing the one before it. Past
// `limitBytes` one last line says the log stops there. A log already open is
// closed first.
void startDiagLog(const std::wstring& folder, uint64_t limitBytes = kDiagLogLimit);
void stopDiagLog();
// One line, its pieces joined; line breaks inside become spaces. Nothing
// while no log is open.
void diagLog(std::initializer_list<DiagText> pieces);

}  // namespace korvan
