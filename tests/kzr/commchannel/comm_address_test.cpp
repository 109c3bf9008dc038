/*
 * Feeds a table of addresses to ParseCommAddress and compares host, port and path, or checks that
 * the address is refused.
 */
#include "kzr/commchannel/comm_address.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace CommChannel {
namespace {

// An empty `parsed` means that the address must be refused.
struct AddressRow {
  std::wstring address;
  std::optional<CommAddress> parsed;
};

TEST(CommAddress, HostPortAndPathWithoutSchemeOrUserInformation) {
  // Without a port the result has 443. Brackets stay part of an IPv6 host, and the query and
  // escapes such as %2F stay in the path undecoded. Ports run from 1 to 65535, so 0 and 65536 are
  // both refused, as is a colon with no digits after it.
  const std::vector<AddressRow> rows{
      {L"update.test/tools/veilpath/veilpath.cfg", CommAddress{"update.test", 443, "/tools/veilpath/veilpath.cfg"}},
      {L"localhost:8443/a/b", CommAddress{"localhost", 8443, "/a/b"}},
      {L"127.0.0.1:1/x?y=1&z=%2F", CommAddress{"127.0.0.1", 1, "/x?y=1&z=%2F"}},
      {L"[::1]:9443/setup", CommAddress{"[::1]", 9443, "/setup"}},
      {L"[::1]/setup", CommAddress{"[::1]", 443, "/setup"}},
      {L"https://update.test/x", std::nullopt},
      {L"http://update.test/x", std::nullopt},
      {L"user@update.test/x", std::nullopt},
      {L"user:secret@update.test/x", std::nullopt},
      {L"update.test", std::nullopt},
      {L"/x", std::nullopt},
      {L"update.test:0/x", std::nullopt},
      {L"update.test:65536/x", std::nullopt},
      {L"update.test:/x", std::nullopt},
      {L"update.test:44a/x", std::nullopt},
      {L"[nonsense]/x", std::nullopt},
      {L"bad_host/x", std::nullopt},
      {L"update.test/a b", std::nullopt},
      {L"update.test/a#fragment", std::nullopt},
      {L"update.test/a\\b", std::nullopt},
      {L"update.test/a%2", std::nullopt},
      {L"update.test/a%zz", std::nullopt},
      {L"update.test/a\r\nHost: evil", std::nullopt},
      {L"upd\u00E4te.test/x", std::nullopt},
      {L"", std::nullopt},
  };
  for (const auto& row : rows) {
    const auto parsed = ParseCommAddress(row.address);
    // Has to be an ASSERT, because the comparisons below dereference row.parsed whenever the
    // parser returned a value.
    ASSERT_EQ(parsed.has_value(), row.parsed.has_value()) << std::string(row.address.begin(), row.address.end());
    if (!parsed) continue;
    EXPECT_EQ(parsed->host, row.parsed->host);
    EXPECT_EQ(parsed->port, row.parsed->port);
    EXPECT_EQ(parsed->path, row.parsed->path);
  }
}

}  // namespace
}  // namespace CommChannel
