/*
 * Appends time-stamped lines to the browser's log and cuts page addresses down to the part that
 * may go into it. Write opens the file anew for each line and keeps no descriptor between calls.
 * It does not shorten addresses itself, so a caller passes them through OriginOf first.
 */
#include "platform/browser/browser_log.h"

#include "platform/os/outside_text.h"
#include "platform/os/own_file.h"
#include "platform/os/unique_fd.h"
#include "platform/os/utf8.h"
#include "platform/os/write_all.h"

#include <algorithm>
#include <cctype>
#include <ctime>

namespace platform::browser {
namespace {

std::string LocalTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return std::string(text, length);
}

}  // namespace

bool BrowserLog::Write(std::string_view text) const {
  if (!enabled_ || file_.empty()) return false;
  std::error_code error;
  // On failure file_size gives the largest uintmax_t, which passes the size test too: only the
  // error, read after the call has set it, tells a missing file from a full one.
  if (std::filesystem::file_size(file_, error) >= kRollBytes && !error) {
    std::filesystem::rename(file_, std::filesystem::path(file_) += ".old", error);
  }
  const platform::os::UniqueFd fd = platform::os::OpenOwnFileToAppend(file_, 0600);
  if (!fd) return false;
  const std::wstring clean = platform::os::StripControlCharacters(platform::os::WideFromUtf8(text));
  const std::string line = LocalTime() + " " + platform::os::Utf8FromWide(clean) + "\n";
  return !platform::os::WriteAll(fd.get(), line);
}

std::string OriginOf(std::string_view url) {
  const std::size_t colon = url.find(':');
  const auto scheme_end = std::find_if_not(url.begin(), url.end(), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
  });
  // The first character that no scheme may hold must be the first colon: in "a/b:c" the slash
  // comes earlier, so the text has no scheme.
  if (colon == std::string_view::npos || colon == 0 || scheme_end != url.begin() + static_cast<long>(colon)) {
    return "(unparsable)";
  }
  std::string origin(url.substr(0, colon + 1));
  for (char& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (url.substr(colon + 1, 2) != "//") return origin;
  std::string_view authority = url.substr(colon + 3);
  authority = authority.substr(0, authority.find_first_of("/?#"));
  // Credentials never reach the log.
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return origin + "//" + std::string(authority);
}

}  // namespace platform::browser
