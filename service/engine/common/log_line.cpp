/*
 * Feeds whole lines and single pieces to WriteLog, with one shared builder that remembers whether
 * the next piece starts a line.
 */
#include "service/engine/common/log_line.h"

#include "service/engine/common/log_environment.h"
#include "service/engine/common/service_log.h"
#include "service/engine/common/text_conversion.h"

namespace Veilpath {
namespace {
constexpr std::size_t kSeparatorLength = 70;
}

void LogText(std::wstring_view text) { WriteLog(true, text, true, false); }

void LogNarrow(std::string_view text) { LogText(to_wide(text)); }

void LogSeparator() { WriteLog(false, std::wstring(kSeparatorLength, L'-'), true, false); }

LogLineBuilder& LogLine() {
  static LogLineBuilder builder;
  return builder;
}

// The setting is looked up only for a debug-only builder, and anew for each piece.
bool LogLineBuilder::Muted() const { return DebugOnly() && !DebugLoggingEnabled(); }

LogLineBuilder& LogLineBuilder::operator<<(std::wstring_view piece) {
  if (Muted()) return *this;
  // The exchange reads and clears the flag in one step, so of two threads that start a line
  // together only one writes the time stamp.
  const bool time_stamp = at_line_start_.exchange(false);
  WriteLog(time_stamp, piece, false, false);
  return *this;
}

LogLineBuilder& LogLineBuilder::operator<<(std::string_view piece) { return *this << WidenBytes(piece); }

LogLineBuilder& LogLineBuilder::operator<<(LogEndTag) {
  if (Muted()) return *this;
  WriteLog(false, {}, true, false);
  // Set after the line end is written, so that the next piece is stamped again.
  at_line_start_.store(true);
  return *this;
}

bool LogLineBuilder::AtLineStart() const { return at_line_start_.load(); }

bool LogLineBuilder::DebugOnly() const { return debug_only_.load(); }

void LogLineBuilder::SetDebugOnly(bool debug_only) { debug_only_.store(debug_only); }

}  // namespace Veilpath
