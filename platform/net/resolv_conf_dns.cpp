#include "platform/net/resolv_conf_dns.h"

#include "platform/net/ip_address.h"
#include "platform/net/link.h"
#include "platform/registry/safe_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <sstream>

namespace platform::net {
namespace {

using registry::LockedFile;

constexpr std::size_t kSizeLimit = 1 << 20;
constexpr mode_t kResolverFileMode = 0644;

// The link named in the header of a file we wrote; nothing when not ours.
std::optional<std::string> ManagedFor(const std::string& content) {
  if (!content.starts_with(kManagedResolvConfHeader)) return std::nullopt;
  const auto start = kManagedResolvConfHeader.size();
  return content.substr(start, content.find('\n') - start);
}

struct Folder {
  os::UniqueFd fd;
  std::string name;
  std::string saved_name;
};

std::error_code OpenFolderOf(const std::filesystem::path& file, Folder& out) {
  out.name = file.filename().string();
  out.saved_name = out.name + ".veilpath-saved";
  return registry::OpenFolder(file.parent_path(), out.fd);
}

}  // namespace

ResolvConfDns::ResolvConfDns(std::filesystem::path file) : file_(std::move(file)) {}

std::filesystem::path ResolvConfDns::saved_file() const {
  return file_.parent_path() / (file_.filename().string() + ".veilpath-saved");
}

std::error_code ResolvConfDns::SetServers(std::string_view link, const std::vector<std::string>& servers) {
  if (!IsValidLinkName(link) || servers.empty() || !std::all_of(servers.begin(), servers.end(), IsIpAddress)) {
    return std::make_error_code(std::errc::invalid_argument);
  }
  Folder folder;
  if (const auto error = OpenFolderOf(file_, folder)) return error;
  LockedFile current;
  if (const auto error = LockedFile::Lock(folder.fd.get(), folder.name, true, kResolverFileMode, current)) {
    return error;
  }
  std::string previous;
  if (const auto error = current.Read(kSizeLimit, previous)) return error;
  // A file that is not ours is what the link going down brings back, also
  // when it replaced ours since the last change.
  if (!ManagedFor(previous)) {
    LockedFile saved;
    if (const auto error = LockedFile::Lock(folder.fd.get(), folder.saved_name, true, kResolverFileMode, saved)) {
      return error;
    }
    if (const auto error = saved.Replace(previous)) return error;
  }
  std::string content = std::string(kManagedResolvConfHeader) + std::string(link) + "\n";
  for (const auto& server : servers) content += "nameserver " + server + "\n";
  return current.Replace(content);
}

std::error_code ResolvConfDns::RestoreFor(std::string_view link) {
  Folder folder;
  if (const auto error = OpenFolderOf(file_, folder)) return error;
  // Nothing was changed: leave the file alone, even a missing one.
  if (::faccessat(folder.fd.get(), folder.saved_name.c_str(), F_OK, AT_SYMLINK_NOFOLLOW) != 0) return {};
  LockedFile current;
  if (const auto error = LockedFile::Lock(folder.fd.get(), folder.name, true, kResolverFileMode, current)) {
    return error;
  }
  LockedFile saved;
  const auto saved_result = LockedFile::Lock(folder.fd.get(), folder.saved_name, false, 0, saved);
  if (saved_result == std::errc::no_such_file_or_directory) return {};  // restored meanwhile
  if (saved_result) return saved_result;
  std::string content;
  if (const auto error = current.Read(kSizeLimit, content)) return error;
  const auto owner = ManagedFor(content);
  if (owner && !link.empty() && *owner != link) return {};  // another link's servers
  if (owner) {
    std::string previous;
    if (const auto error = saved.Read(kSizeLimit, previous)) return error;
    if (const auto error = current.Replace(previous)) return error;
  }
  // Not ours any more: whoever replaced it owns it now, and the copy is stale.
  if (::unlinkat(folder.fd.get(), folder.saved_name.c_str(), 0) != 0 && errno != ENOENT) {
    return {errno, std::system_category()};
  }
  return {};
}

std::error_code ResolvConfDns::Restore(std::string_view link) {
  if (!IsValidLinkName(link)) return std::make_error_code(std::errc::invalid_argument);
  return RestoreFor(link);
}

std::error_code ResolvConfDns::RecoverAfterCrash() {
  Folder folder;
  // Without its folder there is no file that anyone could have changed.
  if (const auto error = OpenFolderOf(file_, folder)) {
    return error == std::errc::not_a_directory ? std::error_code() : error;
  }
  if (const auto error = RestoreFor({})) return error;
  // A write killed half-way leaves its temporary file beside the one it replaced.
  const auto file_error = registry::RemoveTemporaryFiles(folder.fd.get(), folder.name);
  const auto saved_error = registry::RemoveTemporaryFiles(folder.fd.get(), folder.saved_name);
  return file_error ? file_error : saved_error;
}

std::error_code ResolvConfDns::Servers(std::string_view link, std::vector<std::string>& out) const {
  out.clear();
  std::string content;
  const auto error = registry::ReadWholeFile(file_, kSizeLimit, content);
  if (error == std::errc::no_such_file_or_directory) return {};
  if (error) return error;
  if (ManagedFor(content) == link) {
    for (const auto& server : ResolvConfNameServers(content)) out.push_back(IpAddressText(server));
  }
  return {};
}

std::vector<IpAddress> ResolvConfNameServers(std::string_view content) {
  std::vector<IpAddress> servers;
  std::istringstream lines{std::string(content)};
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::string keyword, text;
    if (!(words >> keyword >> text) || keyword != "nameserver") continue;
    text = text.substr(0, text.find('%'));  // a zone index names no server
    if (const auto address = ParseIpAddress(text)) servers.push_back(*address);
  }
  return servers;
}

}  // namespace platform::net
