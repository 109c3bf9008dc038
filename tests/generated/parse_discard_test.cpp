// Parsing keeps exactly what the schema declares: whatever else arrives is
// dropped at every level and never written out again.
#include "generated/parse_message.h"
#include "tests/generated/wire_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace Veilpath::testing {
namespace {

using backend_proto::ParseMessage;

using MessageFactory = std::function<std::unique_ptr<google::protobuf::MessageLite>()>;

// Erases the message type so that one table can hold unrelated messages; each call builds a fresh,
// empty one, so no case inherits fields from another.
template <typename Message>
MessageFactory Make() {
  return [] { return std::make_unique<Message>(); };
}

// One table row: input and reserialized are wire bytes in hex, and an empty reserialized means
// that nothing survived the parse.
struct RoundTrip {
  const char* name;
  MessageFactory make;
  const char* input;
  const char* reserialized;
};

TEST(ParseMessage, ReserializesOnlyDeclaredFields) {
  // A tag is the field number times 8 plus the wire type, itself a varint. 48 is field 9 as a
  // varint, 4A the same field length-delimited, and 98 06 is 24 + 6 * 128 = 792, field 99.
  // Dropping a nested field also shrinks the enclosing lengths: 0A 05 48 02 98 06 01 becomes 0A 02
  // 48 02. A sub-message that loses all its fields stays as an empty one, 0A 00. Output follows
  // field number order, so 48 02 2A 05 comes back with 2A first.
  const RoundTrip cases[] = {
      {"undeclared field 99", Make<layer::VPNstatus>(), "98 06 01 48 02", "48 02"},
      {"undeclared length-delimited and fixed fields", Make<dnsproxy::ResolveResponse>(),
       "12 02 61 62 19 01 02 03 04 05 06 07 08 25 01 02 03 04 28 05", "28 05"},
      {"result 17 outside 1 to 16", Make<layer::VPNstatus>(), "48 11", ""},
      {"out-of-range enum keeps the earlier value", Make<layer::VPNstatus>(), "48 03 48 11", "48 03"},
      {"unregistered number inside an extension range", Make<layer::VPNstatus>(), "38 05", ""},
      {"unused extension number of KWserver", Make<layer::KWserver>(), "30 01 08 0A", "08 0A"},
      {"declared number with another wire type", Make<layer::VPNstatus>(), "4A 01 02", ""},
      {"extension with another wire type", Make<layer::VPNsettings>(), "20 01", ""},
      {"enum extension 8 with value 9", Make<layer::KWidentity>(), "40 09", ""},
      {"single-value enum sent 1", Make<controller::ClientIdentity>(), "10 01", ""},
      {"single-value enum sent 0", Make<controller::GetCredentialsRequest>(), "10 00", ""},
      {"undeclared group", Make<layer::VPNstatus>(), "A3 01 08 01 A4 01 48 02", "48 02"},
      {"registered extensions are kept", Make<layer::VPNsettings>(),
       "1A 01 64 22 07 31 2E 32 2E 33 2E 34 2A 01 69 30 00", "1A 01 64 22 07 31 2E 32 2E 33 2E 34 2A 01 69 30 00"},
      {"declared fields round-trip whole", Make<layer::KWserver>(),
       "08 0A 12 01 6C 1A 01 68 20 BB 03 20 AA 09 28 00 3A 00 42 01 63 48 01",
       "08 0A 12 01 6C 1A 01 68 20 BB 03 20 AA 09 28 00 3A 00 42 01 63 48 01"},
      {"nested in sub-messages and repeated elements", Make<layer::VeilpathResponse>(),
       // status {result 2, field 99}; settings {servers [{host "h", field 10}],
       // identity {field 13}}
       "0A 05 48 02 98 06 01 12 0B 0A 02 68 00 12 05 1A 01 68 50 01", "0A 02 48 02 12 07 0A 00 12 03 1A 01 68"},
      {"nested in message extensions", Make<layer::VPNconfig>(),
       // auth_info {username "u", field 7}; status {result 2, error_details {details "d", field 2}}
       "22 05 0A 01 75 38 01 2A 09 48 02 2A 05 0A 01 64 10 01", "22 03 0A 01 75 2A 07 2A 03 0A 01 64 48 02"},
      {"nested controller records", Make<controller::GetGatewayPoolsResponse>(),
       // gateway_pool_lists {pools [{location {city "c", field 9}}], endpoints [{protocol 5}]}
       "0A 0D 0A 07 1A 05 12 01 63 48 01 1A 02 10 05", "0A 09 0A 05 1A 03 12 01 63 1A 00"},
      // Known deviation: the runtime accepts a packed run for the repeated
      // ports extension; it is written back unpacked.
      {"packed ports accepted", Make<layer::KWserver>(), "22 04 BB 03 AA 09", "20 BB 03 20 AA 09"},
  };
  for (const auto& c : cases) {
    const auto message = c.make();
    // Dropped content is not an error: the parse must succeed even where nothing is kept. A
    // failure here ends the test, so the remaining rows do not run.
    ASSERT_TRUE(ParseMessage(*message, FromHex(c.input))) << c.name;
    EXPECT_EQ(SerializedHex(*message), c.reserialized) << c.name;
  }
}

// The getter returns the default for an absent field, so its value alone cannot show that
// something was dropped; the presence check can.
TEST(ParseMessage, DroppedEnumValuesReadAsAbsent) {
  layer::VPNstatus status;
  ASSERT_TRUE(ParseMessage(status, FromHex("48 11")));
  EXPECT_FALSE(status.has_result());
  EXPECT_EQ(status.result(), layer::RESULT_CODE_1);

  layer::KWidentity identity;
  ASSERT_TRUE(ParseMessage(identity, FromHex("40 09")));
  EXPECT_FALSE(identity.HasExtension(windows::oem_build));
  EXPECT_EQ(identity.GetExtension(windows::oem_build), layer::OEM_BUILD_UNSET);

  controller::GetCredentialsRequest credentials;
  // Zero is no exception: it is dropped like other undeclared values, and the getter falls back to
  // the declared default.
  ASSERT_TRUE(ParseMessage(credentials, FromHex("10 00")));
  EXPECT_EQ(credentials.request_kind(), controller::CREDENTIALS_REQUEST_DEFAULT);
}

TEST(ParseMessage, ReadsWhatTheEngineLooksFor) {
  layer::KWserver server;
  // Ports keep their order of arrival, not numeric order: AA 09 is 42 + 9 * 128 = 1194, then BB 03
  // is 59 + 3 * 128 = 443.
  ASSERT_TRUE(ParseMessage(server, FromHex("20 AA 09 20 BB 03 28 00")));
  EXPECT_FALSE(server.has_group());
  ASSERT_EQ(server.ExtensionSize(windows::ports), 2);
  EXPECT_EQ(server.GetExtension(windows::ports, 0), 1194);
  EXPECT_EQ(server.GetExtension(windows::ports, 1), 443);
  EXPECT_FALSE(server.GetExtension(windows::tcp));

  // The same object is parsed again on purpose, to show that the ports of the first parse are
  // gone. 3A 00 is field 7 with length zero: present but empty, unlike the absent group above.
  ASSERT_TRUE(ParseMessage(server, FromHex("3A 00")));
  EXPECT_TRUE(server.has_group());
  EXPECT_EQ(server.group(), "");
  EXPECT_EQ(server.ExtensionSize(windows::ports), 0) << "a parse replaces the contents";

  layer::VPNsettings settings;
  ASSERT_TRUE(ParseMessage(settings, FromHex("1A 01 64")));
  // Field 3 alone arrived, so the extension must read as absent rather than as an empty address.
  EXPECT_FALSE(settings.HasExtension(windows::dns_address));

  dnsproxy::ResolveResponse answer;
  // A negative varint is sign-extended to 64 bits and takes ten bytes, here nine FF and a final
  // 01, which reads back as -1.
  ASSERT_TRUE(ParseMessage(answer, FromHex("28 FF FF FF FF FF FF FF FF FF 01")));
  EXPECT_EQ(answer.ttl(), -1);
  // No address was sent; the getter yields a default sub-message, so the chained call is valid and
  // gives 0.
  EXPECT_EQ(answer.address().address(), 0u);
  EXPECT_EQ(answer.cname(), "");

  dnsproxy::IPv4 address;
  // B9 60 is 57 + 96 * 128 = 12345, low seven bits first.
  ASSERT_TRUE(ParseMessage(address, FromHex("08 B9 60")));
  EXPECT_EQ(address.address(), 12345u);
}

}  // namespace
}  // namespace Veilpath::testing
