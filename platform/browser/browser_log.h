#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

// The embedded browser's log file: one line a record, each with its local
// time, without control characters. Only origins of pages go in, never their
// paths or queries (they may carry a user's data).
namespace platform::browser {

class BrowserLog {
 public:
  // At this size the file moves to "<name>.old" and a new one begins.
  static constexpr std::uintmax_t kRollBytes = 512000;

  BrowserLog() = default;
  // Writes nothing while the path is empty or `enabled` is false. The file is
  // made 0600 when missing; a link in its place is not followed.
  BrowserLog(std::filesystem::path file, bool enabled) : file_(std::move(file)), enabled_(enabled) {}

  // False when the line could not be written (or the log is off).
  bool Write(std::string_view text) const;
  const std::filesystem::path& File() const noexcept { return file_; }

 private:
  std::filesystem::path file_;
  bool enabled_ = false;
};

// "scheme://host[:port]" of a URL with an authority, "scheme:" of another;
// "(unparsable)" when it has no scheme.
std::string OriginOf(std::string_view url);

}  // namespace platform::browser
