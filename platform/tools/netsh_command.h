#pragma once

#include <string>
#include <variant>
#include <vector>

// The network commands the engine gives (arguments after the program name;
// words and tags compared without case, tags in any order):
//   interface ip set dns source=static addr=<address> name=<link>
//   interface ipv4 set dnsservers source=static validate=no address=<address> name=<link>
//   interface ipv6 add route store=active prefix=<prefix> [nexthop=<address>] interface=<link>
//   interface set interface newname=<name> name=<link>
//   interface set interface name=<link> admin=enabled|disabled
// Disabling takes the link down and restores its name servers; its routes go with it.
namespace platform::tools {

struct SetDnsServer {
  std::string address;
  std::string link;
  bool operator==(const SetDnsServer&) const = default;
};

struct AddIpv6RouteCommand {
  std::string prefix;
  std::string next_hop;  // empty: on-link
  std::string link;
  bool operator==(const AddIpv6RouteCommand&) const = default;
};

struct RenameInterface {
  std::string new_name;
  std::string link;
  bool operator==(const RenameInterface&) const = default;
};

struct SetInterfaceAdmin {
  std::string link;
  bool enabled = false;
  bool operator==(const SetInterfaceAdmin&) const = default;
};

using NetshCommand = std::variant<SetDnsServer, AddIpv6RouteCommand, RenameInterface, SetInterfaceAdmin>;

struct NetshParse {
  bool ok = false;
  NetshCommand command;
  std::string error;  // why the arguments were refused
};

// Checks the words, the tags and every value (addresses, prefixes, link names).
NetshParse ParseNetsh(const std::vector<std::string>& arguments);

}  // namespace platform::tools
