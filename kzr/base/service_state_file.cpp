/*
 * Keeps a service's state and process id in a small text file and reads them back. Writing makes
 * the folders, fills a temporary file beside the target and renames it over the target. Reading
 * gives a record only when both values are there and in range. Both get their path from
 * ServiceStateFilePath, which turns an invalid name into an empty path, so such a name ends the
 * call before any file is touched.
 */
#include "kzr/base/service_state_file.h"

#include "kzr/base/win32_error.h"
#include "platform/os/last_error.h"
#include "platform/os/system_paths.h"
#include "platform/os/unique_fd.h"
#include "platform/os/utf8.h"
#include "platform/os/write_all.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <string>

namespace kzr::base {
namespace {

using kzr::win32::FromErrno;
using kzr::win32::kInvalidParameter;
using kzr::win32::kSuccess;

constexpr std::size_t kMaxNameLength = 128;

std::filesystem::path StateFolder() { return platform::os::SystemPaths::RunFolder() / "service"; }

// mkdir with an explicit chmod, so the umask of whoever starts the service
// does not decide who can read the state.
int MakeFolder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0755) == 0) {
    return ::chmod(folder.c_str(), 0755) == 0 ? 0 : static_cast<int>(FromErrno(errno));
  }
  // A folder that exists already keeps its mode; anything else under that name gives ENOTDIR.
  if (errno != EEXIST) return static_cast<int>(FromErrno(errno));
  std::error_code error;
  return std::filesystem::is_directory(folder, error) ? 0 : static_cast<int>(FromErrno(ENOTDIR));
}

int MakeStateFolder() {
  const auto run_folder = platform::os::SystemPaths::RunFolder();
  std::error_code error;
  // Folders above the run folder get their mode from the umask; only the run folder and the
  // service folder in it are set to 0755.
  std::filesystem::create_directories(run_folder.parent_path(), error);
  if (error) return static_cast<int>(FromErrno(error.value()));
  if (const int result = MakeFolder(run_folder); result != 0) return result;
  return MakeFolder(StateFolder());
}

// The number must fill the rest of the line: "pid=12" gives 12, while "pid=12x" and "pid=" fail.
template <typename Number>
bool ParseValue(std::string_view line, std::string_view key, Number& value) {
  if (line.substr(0, key.size()) != key) return false;
  line.remove_prefix(key.size());
  const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
  return error == std::errc() && end == line.data() + line.size();
}

}  // namespace

bool IsValidServiceName(std::wstring_view name) {
  if (name.empty() || name.size() > kMaxNameLength || name == L"." || name == L"..") return false;
  return std::none_of(name.begin(), name.end(), [](wchar_t c) { return c == L'/' || c < 0x20 || c == 0x7F; });
}

std::filesystem::path ServiceStateFilePath(std::wstring_view name) {
  if (!IsValidServiceName(name)) return {};
  return StateFolder() / (platform::os::Utf8FromWide(name) + ".state");
}

int WriteServiceState(std::wstring_view name, const ServiceStateRecord& record) {
  const auto path = ServiceStateFilePath(name);
  if (path.empty()) return static_cast<int>(kInvalidParameter);
  if (const int result = MakeStateFolder(); result != 0) return result;

  // In the target's own folder, because rename cannot cross file systems; mkostemp fills in the
  // X's, so two writers never share a temporary file.
  std::string temp = path.string() + ".XXXXXX";
  platform::os::UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (!fd.valid()) return static_cast<int>(FromErrno(errno));
  const std::string text = "state=" + std::to_string(static_cast<std::uint32_t>(record.state)) +
                           "\npid=" + std::to_string(record.pid) + "\n";
  std::error_code error;
  // mkostemp creates the file as 0600, which would keep other users from reading the state.
  if (::fchmod(fd.get(), 0644) != 0) error = platform::os::ErrnoError();
  if (!error) error = platform::os::WriteAll(fd.get(), text);
  // Release gives up the descriptor first, so it is not closed twice; close can still report a
  // failed write, and then the rename must not happen.
  if (!error && ::close(fd.Release()) != 0) error = platform::os::ErrnoError();
  if (!error && ::rename(temp.c_str(), path.c_str()) != 0) error = platform::os::ErrnoError();
  if (error) {
    ::unlink(temp.c_str());
    return static_cast<int>(win32::FromError(error));
  }
  return static_cast<int>(kSuccess);
}

std::optional<ServiceStateRecord> ReadServiceState(std::wstring_view name) {
  const auto path = ServiceStateFilePath(name);
  if (path.empty()) return std::nullopt;
  std::ifstream file(path);
  std::uint32_t state = 0;
  pid_t pid = 0;
  bool has_state = false;
  bool has_pid = false;
  // A missing file yields no lines, so both flags stay false and the result is empty.
  for (std::string line; std::getline(file, line);) {
    has_state = has_state || ParseValue(line, "state=", state);
    has_pid = has_pid || ParseValue(line, "pid=", pid);
  }
  // The range is checked before the cast, so a ServiceState from here is one of the four named
  // values.
  if (!has_state || !has_pid || state < 1 || state > 4 || pid <= 0) return std::nullopt;
  return ServiceStateRecord{static_cast<ServiceState>(state), pid};
}

}  // namespace kzr::base
