/*
 * Turns netsh arguments into one typed command or a reason for refusal. ParseNetsh chooses a
 * parser by the leading words and passes it the rest; the parser collects the tags with ReadTags,
 * checks their values and ends in CheckedLink, which builds the successful result. Checking stops
 * at the first problem, so the order of the checks decides which reason is reported.
 */
#include "platform/tools/netsh_command.h"

#include "platform/net/ip_address.h"
#include "platform/net/ipv6_route.h"
#include "platform/net/link.h"
#include "platform/tools/command_line.h"

#include <algorithm>
#include <initializer_list>
#include <map>
#include <span>

namespace platform::tools {
namespace {

using Tags = std::map<std::string, std::string>;

// The command is then a default SetDnsServer, the variant's first alternative, and means nothing
// unless `ok` is true.
NetshParse Refused(std::string why) { return {false, {}, std::move(why)}; }

// Compares only the leading words; more may follow. The size check keeps the index in range, and a
// match also guarantees that the caller's subspan is valid.
bool WordsAre(std::span<const std::string> words, std::initializer_list<std::string_view> expected) {
  if (words.size() < expected.size()) return false;
  std::size_t at = 0;
  for (const auto word : expected) {
    if (!EqualsNoCase(words[at++], word)) return false;
  }
  return true;
}

// Reads the tags after the words; every tag must be one of `allowed` and appear once.
bool ReadTags(std::span<const std::string> arguments, std::initializer_list<std::string_view> allowed, Tags& tags,
              std::string& error) {
  for (const auto& argument : arguments) {
    TaggedArgument tagged;
    if (!SplitTag(argument, tagged)) {
      error = "expected tag=value, got \"" + Printable(argument) + "\"";
      return false;
    }
    // SplitTag has lowered the tag, so `allowed` must be written in lower case.
    if (std::find(allowed.begin(), allowed.end(), tagged.tag) == allowed.end()) {
      error = "unknown tag \"" + Printable(tagged.tag) + "\"";
      return false;
    }
    // emplace does not overwrite, so a repeated tag shows up as a failed insertion.
    if (!tags.emplace(tagged.tag, tagged.value).second) {
      error = "tag \"" + tagged.tag + "\" given twice";
      return false;
    }
  }
  return true;
}

// A missing tag and an empty value look the same here; ask Has where the difference matters.
std::string Tag(const Tags& tags, const std::string& name) {
  const auto found = tags.find(name);
  return found == tags.end() ? std::string() : found->second;
}

bool Has(const Tags& tags, const std::string& name) { return tags.count(name) != 0; }

// Last step of the parsers, so a bad link name is reported only after the other values have
// passed.
NetshParse CheckedLink(const std::string& link, NetshCommand command) {
  if (!net::IsValidLinkName(link)) return Refused("not an interface name: \"" + Printable(link) + "\"");
  return {true, std::move(command), {}};
}

NetshParse ParseSetDns(std::span<const std::string> tail) {
  Tags tags;
  std::string error;
  // "validate" and "register" are accepted with any value and not looked at again.
  if (!ReadTags(tail, {"source", "addr", "address", "name", "validate", "register"}, tags, error)) {
    return Refused(error);
  }
  // A missing source= reads as empty and is refused too.
  if (!EqualsNoCase(Tag(tags, "source"), "static")) return Refused("only source=static is supported");
  // Equal means both or neither was given; exactly one is needed.
  if (Has(tags, "addr") == Has(tags, "address")) return Refused("give the server as addr= or address=");
  const std::string address = Has(tags, "addr") ? Tag(tags, "addr") : Tag(tags, "address");
  if (!net::IsIpAddress(address)) return Refused("not an IP address: \"" + Printable(address) + "\"");
  const std::string link = Tag(tags, "name");
  return CheckedLink(link, SetDnsServer{address, link});
}

NetshParse ParseAddRoute(std::span<const std::string> tail) {
  Tags tags;
  std::string error;
  if (!ReadTags(tail, {"store", "prefix", "nexthop", "interface"}, tags, error)) return Refused(error);
  // A route kept across restarts would outlive the tunnel.
  if (Has(tags, "store") && !EqualsNoCase(Tag(tags, "store"), "active"))
    return Refused("only store=active is supported");
  const std::string prefix = Tag(tags, "prefix");
  // Parsed only as a check: the command keeps the text, and the executor parses it again.
  if (!net::ParseIpv6Prefix(prefix)) return Refused("not an IPv6 prefix: \"" + Printable(prefix) + "\"");
  const std::string next_hop = Tag(tags, "nexthop");
  // Asks for the tag, not for a non-empty value, so an empty nexthop= goes through the parser as
  // well.
  if (Has(tags, "nexthop") && !net::ParseIpv6Address(next_hop)) {
    return Refused("not an IPv6 address: \"" + Printable(next_hop) + "\"");
  }
  const std::string link = Tag(tags, "interface");
  return CheckedLink(link, AddIpv6RouteCommand{prefix, next_hop, link});
}

NetshParse ParseSetInterface(std::span<const std::string> tail) {
  Tags tags;
  std::string error;
  if (!ReadTags(tail, {"name", "newname", "admin"}, tags, error)) return Refused(error);
  const std::string link = Tag(tags, "name");
  // Renaming and switching are separate commands, so both tags together are refused, as are
  // neither.
  if (Has(tags, "newname") == Has(tags, "admin")) return Refused("give either newname= or admin=");
  if (Has(tags, "newname")) {
    const std::string new_name = Tag(tags, "newname");
    if (!net::IsValidLinkName(new_name)) return Refused("not an interface name: \"" + Printable(new_name) + "\"");
    return CheckedLink(link, RenameInterface{new_name, link});
  }
  const std::string admin = Tag(tags, "admin");
  // Both words are tested, so that a misspelt value is not taken for "disabled".
  if (!EqualsNoCase(admin, "enabled") && !EqualsNoCase(admin, "disabled")) {
    return Refused("admin= takes enabled or disabled");
  }
  return CheckedLink(link, SetInterfaceAdmin{link, EqualsNoCase(admin, "enabled")});
}

}  // namespace

NetshParse ParseNetsh(const std::vector<std::string>& arguments) {
  const std::span<const std::string> words(arguments);
  if (WordsAre(words, {"interface", "ip", "set", "dns"}) ||
      WordsAre(words, {"interface", "ipv4", "set", "dnsservers"})) {
    return ParseSetDns(words.subspan(4));
  }
  if (WordsAre(words, {"interface", "ipv6", "add", "route"})) return ParseAddRoute(words.subspan(4));
  // This form has three words, not four: in "interface set interface name=eth0 admin=enabled" the
  // tags start at index 3.
  if (WordsAre(words, {"interface", "set", "interface"})) return ParseSetInterface(words.subspan(3));
  return Refused("unsupported command");
}

}  // namespace platform::tools
