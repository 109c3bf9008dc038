/*
 * Finds network links by name and lists or changes them over rtnetlink. Changes go through one
 * helper that resolves the name to an index and sends one RTM_NEWLINK request with either a flag
 * change or a single text attribute. Listing turns the raw link dump into LinkState records, and
 * the search by alias filters that list. The caller's vector is touched only after the dump has
 * succeeded, so on an error it keeps its former contents.
 */
#include "platform/net/link.h"

#include "platform/net/netlink_dump.h"
#include "platform/net/netlink_request.h"

#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <net/if.h>

#include <algorithm>
#include <cerrno>

namespace platform::net {
namespace {

std::error_code NoSuchLink() { return {ENODEV, std::system_category()}; }

// A change of one link, addressed by index.
std::error_code ChangeLink(std::string_view name, unsigned flags, unsigned change, std::uint16_t attribute,
                           std::string_view text) {
  std::uint32_t index = 0;
  if (const auto error = LinkIndex(name, index)) return error;
  ifinfomsg info{};
  info.ifi_family = AF_UNSPEC;
  info.ifi_index = static_cast<int>(index);
  info.ifi_flags = flags;
  // The mask of flag bits to alter: IFF_UP from SetLinkUp; alias and name changes pass 0 for mask
  // and flags, which leaves the flags alone.
  info.ifi_change = change;
  NetlinkRequest request(RTM_NEWLINK, 0, info);
  if (attribute != 0) request.AddText(attribute, text);
  return request.Send();
}

}  // namespace

bool IsValidLinkName(std::string_view name) {
  if (name.empty() || name.size() > kMaxLinkNameLength || name == "." || name == "..") return false;
  // The kernel takes a leading '-', but other tools would read it as an option.
  if (name.front() == '-') return false;
  // The cast keeps bytes above 0x7F from comparing as negative, and so as blanks, where char is
  // signed.
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == '/' || c == ':' || c == '\0' || static_cast<unsigned char>(c) <= ' '; });
}

std::error_code LinkIndex(std::string_view name, std::uint32_t& index) {
  // Checked first because c_str() would end at an embedded NUL and look up a different link.
  if (!IsValidLinkName(name)) return NoSuchLink();
  index = ::if_nametoindex(std::string(name).c_str());
  return index == 0 ? NoSuchLink() : std::error_code{};
}

std::error_code ListLinks(std::vector<LinkState>& links) {
  std::vector<LinkRecord> records;
  if (const auto error = DumpLinks(records)) return error;
  links.clear();
  for (auto& record : records) {
    links.push_back({record.index, std::move(record.name), std::move(record.alias), (record.flags & IFF_UP) != 0});
  }
  return {};
}

std::error_code FindLinksByAlias(std::string_view alias, std::vector<LinkState>& found) {
  std::vector<LinkState> links;
  if (const auto error = ListLinks(links)) return error;
  found.clear();
  for (auto& link : links) {
    if (link.alias == alias) found.push_back(std::move(link));
  }
  return {};
}

std::error_code SetLinkUp(std::string_view name, bool up) {
  return ChangeLink(name, up ? unsigned{IFF_UP} : 0u, IFF_UP, 0, {});
}

std::error_code SetLinkAlias(std::string_view name, std::string_view alias) {
  return ChangeLink(name, 0, 0, IFLA_IFALIAS, alias);
}

std::error_code RenameLink(std::string_view name, std::string_view new_name) {
  // ChangeLink checks only the present name, so the new one is checked here.
  if (!IsValidLinkName(new_name)) return std::make_error_code(std::errc::invalid_argument);
  return ChangeLink(name, 0, 0, IFLA_IFNAME, new_name);
}

}  // namespace platform::net
