/*
 * Reads process facts from /proc: links named "exe" give image paths and numeric folder names give
 * process ids. Both path queries go through ReadLink, whose empty result makes them throw, with
 * the cut flag choosing between the fixed code and the one made from errno. Paths leave as wide
 * text through to_wide.
 */
#include "service/engine/common/process_helpers.h"

#include "kzr/base/win32_error.h"
#include "kzr/exceptions/exceptions.h"
#include "platform/os/unique_fd.h"
#include "service/engine/common/text_conversion.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/limits.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <string_view>

namespace Veilpath {
namespace {

constexpr std::int32_t kInsufficientBuffer = 122;

struct CloseDir {
  void operator()(DIR* folder) const noexcept { ::closedir(folder); }
};

std::int32_t ErrnoCode() { return static_cast<std::int32_t>(kzr::win32::FromErrno(errno)); }

// readlink into a buffer of PATH_MAX; an empty result means failure and
// `cut` tells a path that did not fit.
std::string ReadLink(int folder, const char* name, bool& cut) {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t length = ::readlinkat(folder, name, buffer.data(), buffer.size());
  // readlinkat shortens a long path without an error, so a completely filled buffer has to count
  // as cut. The signed comparison keeps a result of -1 from looking like a huge length.
  cut = length >= static_cast<ssize_t>(buffer.size());
  if (length <= 0 || cut) return {};
  // readlinkat writes no terminator; the returned length alone marks the end of the path.
  buffer.resize(static_cast<std::size_t>(length));
  return buffer;
}

}  // namespace

std::wstring GetModulePath() {
  bool cut = false;
  const std::string path = ReadLink(AT_FDCWD, "/proc/self/exe", cut);
  if (path.empty()) {
    throw kzr::exceptions::error(cut ? kInsufficientBuffer : ErrnoCode(), "Unable to retrieve the path of the module!");
  }
  return to_wide(path);
}

std::vector<std::uint32_t> EnumProcessIds() {
  const std::unique_ptr<DIR, CloseDir> proc(::opendir("/proc"));
  if (!proc) throw kzr::exceptions::error(ErrnoCode(), "Unable to take a snapshot of the running processes!");
  std::vector<std::uint32_t> ids;
  while (const dirent* entry = ::readdir(proc.get())) {
    const std::string_view name = entry->d_name;
    std::uint32_t id = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), id);
    // The whole name must be a number that fits 32 bits: "812" is kept, while "self" and "8a" are
    // skipped.
    if (error == std::errc{} && end == name.data() + name.size()) ids.push_back(id);
  }
  return ids;
}

std::wstring GetProcessImagePath(std::uint32_t process_id) {
  const std::string folder = "/proc/" + std::to_string(process_id);
  // The open folder stays tied to this one process, so the link read below cannot land on a newer
  // process that was given the same id. O_PATH is enough for a folder used only as a starting
  // point.
  const platform::os::UniqueFd process(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!process) throw kzr::exceptions::error(ErrnoCode(), "Cannot open process.");
  bool cut = false;
  const std::string path = ReadLink(process.get(), "exe", cut);
  if (path.empty()) throw kzr::exceptions::error(cut ? kInsufficientBuffer : ErrnoCode(), "GetProcessImageFileNameW");
  return to_wide(path);
}

}  // namespace Veilpath
