/*
 * Builds one timestamped line and appends it to a log file that belongs to the user. The short
 * overload supplies the client's log file and hands over to the other, which makes the folders,
 * opens the file, writes and closes it again on each call. Failures are silent, so callers can log
 * from any path without handling errors.
 */
#include "client/app/system/ui_log.h"

#include "client/app/system/client_files.h"
#include "platform/os/outside_text.h"
#include "platform/os/own_file.h"
#include "platform/os/unique_fd.h"
#include "platform/os/utf8.h"
#include "platform/os/write_all.h"

#include <chrono>
#include <ctime>
#include <string>

namespace {

// ctime's text of the local time, without its line end.
std::string LocalTimeText(platform::os::Clock& clock) {
  const std::time_t now = std::chrono::system_clock::to_time_t(clock.WallTime());
  char text[32] = {};
  // The usual text, such as "Thu Jan  1 00:00:00 1970" with its line end, takes 26 bytes with the
  // final zero and fits in the 32. On failure the log line starts with " - ".
  if (::ctime_r(&now, text) == nullptr) return {};
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

}  // namespace

void WriteUiLog(std::wstring_view text, platform::os::Clock& clock) { WriteUiLog(UiLogFile(), text, clock); }

void WriteUiLog(const std::filesystem::path& file, std::wstring_view text, platform::os::Clock& clock) {
  if (file.empty() || !MakePrivateFolders(file.parent_path())) return;
  const platform::os::UniqueFd fd = platform::os::OpenOwnFileToAppend(file, 0600);
  if (!fd) return;
  // One write a line: lines of two writers never interleave.
  const std::string line =
      LocalTimeText(clock) + " - " + platform::os::Utf8FromWide(platform::os::StripControlCharacters(text)) + "\n";
  // The result is dropped on purpose, as there is no other place to report a failed log write.
  static_cast<void>(platform::os::WriteAll(fd.get(), line));
}
