/*
 * Checks how text, ports, credential lines and server entries from the back end are filtered
 * before the engine uses them. The first two tests call the checks directly with values on both
 * sides of each limit. The last one builds a list from messages and shows the same rules at work
 * on whole entries.
 */
#include "service/engine/backend/backend_text.h"

#include "generated/quorvvpnlayer.pb.h"
#include "generated/quorvvpnwindowslayer.pb.h"
#include "service/engine/backend/server_entries.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Veilpath::testing {
namespace {

namespace layer = com::quorv::vpn::layer::proto;
namespace windows = com::quorv::vpn::windows::proto;

TEST(BackendText, CleaningDropsControlCharactersAndBoundsLength) {
  // The literal is split because a "d" right after \x85 would be read as another hex digit. CR,
  // LF, 0x7F and 0x85 vanish and the tab becomes a blank, which leaves "ab cd".
  EXPECT_EQ(CleanBackendText(L"a\r\nb\tc\x7F\x85"
                             L"d"),
            L"ab cd")
      << "a tab is shown as a blank";
  EXPECT_EQ(CleanBackendText(std::wstring(300, L'x')).size(), kMaxBackendTextLength);
  // A letter outside ASCII is not a control character and stays.
  EXPECT_EQ(CleanBackendText(L"Zürich"), L"Zürich");
}

TEST(BackendText, PortsAndCredentialLinesAreCheckedWhereTheyEnter) {
  // The check must see the full 32-bit value: cut to 16 bits, 65536 would turn into 0 and
  // INT32_MAX into the valid port 65535.
  const std::vector<std::pair<std::int32_t, bool>> ports{{1, true},     {443, true},       {65535, true},
                                                         {0, false},    {-1, false},       {65536, false},
                                                         {-443, false}, {INT32_MAX, false}};
  for (const auto& [port, valid] : ports) EXPECT_EQ(IsValidPort(port), valid) << port;

  // CR, LF and NUL are refused wherever they stand in the line, while an empty line, blanks, a
  // tab, quotes and a backslash pass.
  const std::vector<std::pair<std::string, bool>> lines{
      {"user", true},
      {"", true},
      {"pass word\t\"'\\", true},
      {"user\r\nforged", false},
      {"user\n", false},
      {"\rpassword", false},
      {std::string("us\0er", 5), false},
  };
  for (const auto& [line, valid] : lines) EXPECT_EQ(IsValidCredentialLine(line), valid) << line;
}

layer::KWserver Server(std::int64_t id, const std::string& host, const std::string& location) {
  layer::KWserver server;
  server.set_id(id);
  server.set_host(host);
  server.set_location(location);
  return server;
}

TEST(ServerEntries, EntriesTakeNamesPortsAndGroupFromTheBackend) {
  google::protobuf::RepeatedPtrField<layer::KWserver> servers;
  *servers.Add() = Server(0, "gw.vpn.test", "Optimal location, auto");
  // The id is cut to its low 32 bits, so (7 << 32) + 5 is listed as 5. The reference stays valid
  // while more servers are added, since this protobuf container holds pointers to its elements.
  auto& de = *servers.Add() = Server((std::int64_t{7} << 32) + 5, "de1.vpn.test", "Frankfurt, Hesse, Germany");
  for (const std::int32_t port : {443, 0, 1194, 65536, -1}) de.AddExtension(windows::ports, port);
  de.SetExtension(windows::tcp, false);
  de.set_group("europe");
  de.set_code("DE");
  de.set_flag(true);
  auto& bare = *servers.Add() = Server(9, "localhost", "Nowhere\x01");
  // Set but empty is not the same as unset: the first entry, which sends no group, is listed under
  // "global".
  bare.set_group("");
  *servers.Add() = Server(10, "bad host", "Dropped");

  const ServerList list = BuildServerList(servers);
  // Four servers go in and the one with a blank in its host is dropped, so the indexes below still
  // follow the order of sending.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Name, L"gw");
  EXPECT_EQ(list[0].DisplayName, L"Optimal location, auto");  // id 0 keeps the whole text
  EXPECT_EQ(list[0].Group, L"global");
  EXPECT_EQ(list[1].Id, 5);
  // The name is the host up to its first dot; "localhost" has none and is used whole.
  EXPECT_EQ(list[1].Name, L"de1");
  // Only the part after the last comma is cut, so a location with three parts keeps the first two.
  EXPECT_EQ(list[1].DisplayName, L"Frankfurt, Hesse");
  // Ports outside 1-65535 are left out; the server keeps the others.
  EXPECT_EQ(list[1].Ports, (std::vector<ServerPort>{{443, false}, {1194, false}}));
  EXPECT_EQ(list[1].Group, L"europe");
  EXPECT_EQ(list[1].Code, L"DE");
  EXPECT_TRUE(list[1].Flag);
  EXPECT_EQ(list[2].Name, L"localhost");
  EXPECT_EQ(list[2].DisplayName, L"Nowhere");
  EXPECT_EQ(list[2].Group, L"");  // sent empty: kept empty
  // The back end sends neither value, so a new entry starts with both at 0.
  EXPECT_EQ(list[2].PingMs, 0);
  EXPECT_EQ(list[2].Expiry, 0);
}

}  // namespace
}  // namespace Veilpath::testing
