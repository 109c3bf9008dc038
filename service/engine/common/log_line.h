#pragma once

#include <atomic>
#include <concepts>
#include <string>
#include <string_view>

// Lines for the service log: whole lines, and the process-wide LogLine that
// builds a line from pieces.
namespace Veilpath {

// One time-stamped line (also how state, error and toaster names are written).
void LogText(std::wstring_view text);

// One time-stamped line from UTF-8 text.
void LogNarrow(std::string_view text);

// 70 "-" as one line without time stamp (the end of every connection).
void LogSeparator();

// Ends the line of the LogLine: `LogLine() << L"x" << 5 << LogEnd;`
struct LogEndTag {};
inline constexpr LogEndTag LogEnd{};

// The process-wide line builder. The first piece of a line carries the time
// stamp. When DebugOnly is set and DebugLogging is not 1, pieces and the end
// write nothing. Pieces of two threads may interleave; each piece is one
// whole write.
class LogLineBuilder {
 public:
  LogLineBuilder& operator<<(std::wstring_view piece);
  LogLineBuilder& operator<<(const wchar_t* piece) { return *this << std::wstring_view(piece); }
  LogLineBuilder& operator<<(const std::wstring& piece) { return *this << std::wstring_view(piece); }
  // Narrow pieces are read as in WidenBytes.
  LogLineBuilder& operator<<(std::string_view piece);
  LogLineBuilder& operator<<(const char* piece) { return *this << std::string_view(piece); }
  LogLineBuilder& operator<<(const std::string& piece) { return *this << std::string_view(piece); }
  template <std::integral Number>
  requires(!std::same_as<Number, bool> && !std::same_as<Number, char> && !std::same_as<Number, wchar_t>) LogLineBuilder&
  operator<<(Number number) {
    return *this << std::to_wstring(number);
  }
  LogLineBuilder& operator<<(LogEndTag);

  // Flags of the builder (process-wide): set DebugOnly before a line's first piece.
  [[nodiscard]] bool AtLineStart() const;
  [[nodiscard]] bool DebugOnly() const;
  void SetDebugOnly(bool debug_only);

 private:
  [[nodiscard]] bool Muted() const;

  std::atomic<bool> at_line_start_{true};
  std::atomic<bool> debug_only_{false};
};

// The one builder of the process.
LogLineBuilder& LogLine();

}  // namespace Veilpath
