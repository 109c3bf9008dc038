#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Network links of the calling thread's network namespace, named as the
// kernel names them ("vptun0", "Veilpath").
namespace platform::net {

// The kernel refuses longer interface names (IFNAMSIZ less the NUL).
inline constexpr std::size_t kMaxLinkNameLength = 15;

struct LinkState {
  std::uint32_t index = 0;
  std::string name;
  std::string alias;
  bool up = false;  // administratively up
};

// ENODEV when no link has that name.
std::error_code LinkIndex(std::string_view name, std::uint32_t& index);

std::error_code ListLinks(std::vector<LinkState>& links);

// The links whose alias equals `alias` exactly, in index order.
std::error_code FindLinksByAlias(std::string_view alias, std::vector<LinkState>& found);

std::error_code SetLinkUp(std::string_view name, bool up);
std::error_code SetLinkAlias(std::string_view name, std::string_view alias);
// The kernel may refuse to rename a link that is up (EBUSY).
std::error_code RenameLink(std::string_view name, std::string_view new_name);

// True for a name the kernel accepts (1 to 15 bytes, no '/', ':' or blank)
// that does not start with '-'.
bool IsValidLinkName(std::string_view name);

}  // namespace platform::net
