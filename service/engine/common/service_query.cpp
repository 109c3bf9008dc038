/*
 * Decides whether a service runs from two facts: the state number in its state file and whether
 * the process named there still exists. IsServiceRunning opens the state folder, checks the name,
 * reads the file relative to that folder, parses it and finally probes the process. Failures on
 * the way become exceptions whose text tells the step that failed, so a false result means the
 * record was readable.
 */
#include "service/engine/common/service_query.h"

#include "kzr/base/win32_error.h"
#include "kzr/exceptions/exceptions.h"
#include "platform/os/system_paths.h"
#include "platform/os/unique_fd.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <optional>
#include <string_view>

namespace Veilpath {
namespace {

constexpr std::int32_t kServiceDoesNotExist = 1060;
constexpr std::int32_t kInvalidData = 13;
constexpr std::size_t kMaxStateFileSize = 4096;

std::int32_t ErrnoCode() { return static_cast<std::int32_t>(kzr::win32::FromErrno(errno)); }

// The name becomes part of a file name, so separators that would lead out of the folder are
// refused. The explicit length 3 keeps the NUL in the search set; without it the view would end
// before that character.
bool IsPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos;
}

struct RecordedState {
  std::optional<int> state;
  std::optional<long long> pid;
};

std::optional<long long> ParseNumber(std::string_view text) {
  long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Trailing characters make the text invalid, so "4 " or "4x" gives no number, and neither does
  // an empty text.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Unknown keys are skipped so the runner may record more; a known key must
// hold a number and appear once.
std::optional<RecordedState> ParseStateFile(std::string_view content) {
  RecordedState recorded;
  while (!content.empty()) {
    const std::size_t end = content.find('\n');
    // Without a line feed, end is npos and substr takes the rest, so a last line needs no
    // terminator.
    std::string_view line = content.substr(0, end);
    content = end == std::string_view::npos ? std::string_view() : content.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, equals);
    const std::optional<long long> value = ParseNumber(line.substr(equals + 1));
    if (key == "state") {
      // A repeated key fails the whole file instead of letting the first or last one win:
      // "state=4" twice gives no result, as does "state=8".
      if (recorded.state || !value || *value < 1 || *value > 7) return std::nullopt;
      recorded.state = static_cast<int>(*value);
    } else if (key == "pid") {
      if (recorded.pid || !value || *value < 0) return std::nullopt;
      recorded.pid = *value;
    }
  }
  // Both keys are required, in either order; "state=4\r\npid=812" parses to 4 and 812.
  if (!recorded.state || !recorded.pid) return std::nullopt;
  return recorded;
}

bool ProcessAlive(long long pid) {
  // kill treats 0 and negative ids as process groups, so they must not reach the call. The upper
  // bound keeps the cast to pid_t from changing the number.
  if (pid <= 0 || pid > INT32_MAX) return false;
  // Signal 0 delivers nothing and only tests for existence. EPERM still means alive: the process
  // exists but belongs to someone this caller may not signal.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

std::optional<std::string> ReadSmallFile(int folder, const std::string& name, int& open_error) {
  // O_NOFOLLOW refuses a symbolic link as the last path part, and O_NONBLOCK keeps the open from
  // waiting when the name is a FIFO without a writer.
  const platform::os::UniqueFd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!file) {
    open_error = errno;
    return std::nullopt;
  }
  open_error = 0;
  // The one extra byte tells a file of exactly 4096 bytes, which is accepted, from a longer one,
  // which is refused.
  std::string content(kMaxStateFileSize + 1, '\0');
  std::size_t filled = 0;
  while (filled < content.size()) {
    const ssize_t got = ::read(file.get(), content.data() + filled, content.size() - filled);
    // An interrupted read is repeated; a short read just continues at the filled offset until end
    // of file.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > kMaxStateFileSize) return std::nullopt;
  content.resize(filled);
  return content;
}

}  // namespace

bool IsServiceRunning(const std::string& service_name) {
  const auto folder_path = platform::os::SystemPaths::RunFolder() / kServiceStateFolder;
  const platform::os::UniqueFd folder(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) throw kzr::exceptions::error(ErrnoCode(), "Unable to open the service control manager!");
  if (!IsPlainFileName(service_name)) {
    throw kzr::exceptions::error(kServiceDoesNotExist, "Unable to open the service '%s'!", service_name.c_str());
  }
  int open_error = 0;
  const std::optional<std::string> content =
      ReadSmallFile(folder.get(), service_name + kServiceStateSuffix, open_error);
  if (open_error == ENOENT) {
    throw kzr::exceptions::error(kServiceDoesNotExist, "Unable to open the service '%s'!", service_name.c_str());
  }
  if (open_error != 0) {
    // ErrnoCode reads the global errno, which later calls may have changed since the open failed,
    // so the saved value is put back first.
    errno = open_error;
    throw kzr::exceptions::error(ErrnoCode(), "Unable to open the service '%s'!", service_name.c_str());
  }
  // Empty content with open_error 0 means the file opened but could not be read or was too long;
  // it is reported like a malformed one.
  const std::optional<RecordedState> recorded = content ? ParseStateFile(*content) : std::nullopt;
  if (!recorded) {
    throw kzr::exceptions::error(kInvalidData, "Unable to query status of the service '%s'!", service_name.c_str());
  }
  // The process check guards against a record left behind by a runner that ended without updating
  // it.
  return *recorded->state == kServiceRunning && ProcessAlive(*recorded->pid);
}

}  // namespace Veilpath
