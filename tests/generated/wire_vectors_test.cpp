// Building and serializing: presence decides what is written, fields go out in
// ascending number with extensions at their place, repeated scalars unpacked.
#include "tests/generated/wire_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace Veilpath::testing {
namespace {

// One case of the table: `build` makes a new message on each call, and `hex` is its expected form
// exactly as ToHex prints it, in upper case with single spaces.
struct WireVector {
  const char* name;
  std::function<std::unique_ptr<google::protobuf::MessageLite>()> build;
  const char* hex;
};

// Hides the concrete message type, so that one table can hold many. Callers name Message
// explicitly because it cannot be deduced from a generic lambda. `fill` is captured by value since
// the returned function outlives this call.
template <typename Message>
std::function<std::unique_ptr<google::protobuf::MessageLite>()> Build(std::function<void(Message&)> fill) {
  return [fill] {
    auto message = std::make_unique<Message>();
    fill(*message);
    return message;
  };
}

TEST(WireVectors, SerializeToTheSystemsBytes) {
  const WireVector vectors[] = {
      {"identity with only extension 11, request type 1", Build<layer::VeilpathRequest>([](auto& m) {
         // 0A 04 opens field 1 with four bytes; inside, 5A is field 11 as a length-delimited
         // record (11 * 8 + 2 = 90), then length 2 and "ab". 10 01 is field 2 with value 1.
         m.mutable_identity()->SetExtension(windows::hardware_id, "ab");
         m.set_request_type(layer::REQUEST_PLAIN);
       }),
       "0A 04 5A 02 61 62 10 01"},
      {"empty identity made present through its mutable accessor", Build<layer::StatusRequest>([](auto& m) {
         // Calling the accessor is enough to mark the submessage present, which yields 0A 00: a
         // tag and length zero.
         m.mutable_identity();
         m.set_request_type(layer::REQUEST_AFTER_CONNECT);
       }),
       "0A 00 10 03"},
      {"repeated ports as separate tags, never packed", Build<layer::KWserver>([](auto& m) {
         // Tag 20 is field 4 as a varint and is repeated for each port. 443 splits into 0x3B and
         // 3, giving BB 03; 1194 splits into 0x2A and 9, giving AA 09.
         m.AddExtension(windows::ports, 443);
         m.AddExtension(windows::ports, 1194);
       }),
       "20 BB 03 20 AA 09"},
      {"sint64 id -1 zigzag", Build<layer::KWserver>([](auto& m) { m.set_id(-1); }), "08 01"},
      {"sint64 id 5 zigzag", Build<layer::KWserver>([](auto& m) { m.set_id(5); }), "08 0A"},
      {"negative int32 as ten bytes", Build<dnsproxy::ResolveResponse>([](auto& m) { m.set_ttl(-1); }),
       "28 FF FF FF FF FF FF FF FF FF 01"},
      {"uint32 address as a plain varint", Build<dnsproxy::IPv4>([](auto& m) { m.set_address(12345); }), "08 B9 60"},
      {"sint32 major and minor", Build<controller::OSVersion>([](auto& m) {
         // Zigzag doubles non-negative values, so 6 travels as 0C and 1 as 02.
         m.set_major(6);
         m.set_minor(1);
       }),
       "08 0C 10 02"},
      {"string default never set is not written", Build<controller::GetGatewayPoolsRequest>([](auto&) {}), ""},
      {"a field set to its default is still written",
       Build<layer::VPNsettings>([](auto& m) { m.SetExtension(windows::aux_flag6, true); }), "30 01"},
      {"bool false is written when present",
       Build<layer::KWserver>([](auto& m) { m.SetExtension(windows::tcp, false); }), "28 00"},
      {"extensions interleave with fields by number", Build<layer::KWserver>([](auto& m) {
         // The setters run in the order 7, 4, 1, yet the bytes come out as 1, 4, 7 (tags 08, 20,
         // 3A): the field number decides, not the order of the calls.
         m.set_group("g");
         m.AddExtension(windows::ports, 443);
         m.set_id(5);
       }),
       "08 0A 20 BB 03 3A 01 67"},
      {"status extension 2 between fields 1 and 9", Build<layer::VPNstatus>([](auto& m) {
         // The last byte is server id 1 in zigzag form, 02, while the result is a plain enum
         // value, also 2.
         m.set_result(layer::RESULT_OK);
         m.SetExtension(windows::status_aux_bytes2, "x");
         m.set_server_id(1);
       }),
       "08 02 12 01 78 48 02"},
      {"message extension holds its own record", Build<layer::VPNconfig>([](auto& m) {
         // The two extensions are fields 4 and 5. Within the second record the result has tag 48,
         // field 9, unlike the status of the vector above, where it is field 1.
         m.MutableExtension(windows::auth_info)->set_username("u");
         m.MutableExtension(windows::status)->set_result(layer::RESULT_OK);
       }),
       "22 03 0A 01 75 2A 02 48 02"},
      {"identity extensions keep their types", Build<layer::KWidentity>([](auto& m) {
         // The -1 takes a single byte, 01, because the field is zigzag coded; as a plain int32 it
         // would take ten. The empty second element of the repeated field still gets its own
         // record, 1A 00, so the number of elements survives.
         m.SetExtension(windows::oem_build, layer::OEM_BUILD_GENERIC);
         m.SetExtension(windows::os_major_version, -1);
         m.set_vpn_name("v");
         m.AddExtension(windows::identity_aux_bytes3, "a");
         m.AddExtension(windows::identity_aux_bytes3, "");
       }),
       "1A 01 61 1A 00 22 01 76 28 01 40 01"},
      {"repeated message field writes one record per element", Build<controller::GatewayPoolLists>([](auto& m) {
         // Each element becomes its own field 3 record holding just what was set on it: 08 50 is
         // port 80, 10 01 the protocol.
         m.add_endpoints()->set_port(80);
         m.add_endpoints()->set_protocol(controller::GATEWAY_PROTOCOL_UDP);
       }),
       "1A 02 08 50 1A 02 10 01"},
  };
  for (const auto& vector : vectors) {
    // The temporary message lives until the end of the full expression, long enough to be
    // serialized.
    EXPECT_EQ(SerializedHex(*vector.build()), vector.hex) << vector.name;
  }
}

TEST(WireVectors, DeclaredDefaultsAreReadWithoutPresence) {
  controller::GetGatewayPoolsRequest pools;
  EXPECT_EQ(pools.language(), "en");
  pools.set_language("de");
  // Clear brings back the declared default "en" and not an empty string, and it also removes
  // presence.
  pools.Clear();
  EXPECT_FALSE(pools.has_language());
  EXPECT_EQ(pools.language(), "en");

  const layer::VPNstatus status;
  EXPECT_EQ(status.result(), layer::RESULT_CODE_1);
  EXPECT_EQ(controller::GetCredentialsRequest().request_kind(), controller::CREDENTIALS_REQUEST_DEFAULT);
  // The declared default here is true, so a reader cannot take an absent flag for false;
  // HasExtension is what tells the two apart.
  EXPECT_TRUE(layer::VPNsettings().GetExtension(windows::aux_flag6));
  EXPECT_EQ(layer::KWidentity().GetExtension(windows::oem_build), layer::OEM_BUILD_UNSET);
  EXPECT_EQ(controller::OvpnConfiguration().method(), controller::OVPN_METHOD_IPAPI);
}

TEST(WireVectors, AbsentMessageExtensionReadsItsDefaultInstance) {
  const layer::VPNconfig config;
  EXPECT_FALSE(config.HasExtension(windows::auth_info));
  // The reference is to the shared default instance, as the address comparison at the end proves:
  // reading an absent extension allocates nothing in the config.
  const windows::KWauthInfo& auth = config.GetExtension(windows::auth_info);
  for (const std::string* value : {&auth.username(), &auth.password(), &auth.cipher(), &auth.ca_certificate(),
                                   &auth.certificate(), &auth.private_key()}) {
    EXPECT_TRUE(value->empty());
  }
  EXPECT_EQ(&auth, &windows::KWauthInfo::default_instance());
}

TEST(WireVectors, TypeNamesCarryThePackage) {
  // Extensions of the windows package do not change the name of the message they extend;
  // KWidentity keeps its layer package.
  EXPECT_EQ(layer::VeilpathRequest().GetTypeName(), "com.quorv.vpn.layer.proto.VeilpathRequest");
  EXPECT_EQ(layer::KWidentity().GetTypeName(), "com.quorv.vpn.layer.proto.KWidentity");
  EXPECT_EQ(windows::KWauthInfo().GetTypeName(), "com.quorv.vpn.windows.proto.KWauthInfo");
  EXPECT_EQ(controller::OSVersion().GetTypeName(), "com.quorv.kw.controller.proto.OSVersion");
  EXPECT_EQ(dnsproxy::ResolveResponse().GetTypeName(), "com.quorv.httpdnsproxy.proto.ResolveResponse");
}

TEST(WireVectors, AppendToStringKeepsWhatWasThere) {
  dnsproxy::IPv4 address;
  address.set_address(12345);
  // "x" is 78 in hex and must still lead the bytes after the append, whereas SerializeToString
  // below replaces the whole string.
  std::string bytes = "x";
  address.AppendToString(&bytes);
  EXPECT_EQ(ToHex(bytes), "78 08 B9 60");
  address.SerializeToString(&bytes);
  EXPECT_EQ(ToHex(bytes), "08 B9 60");
}

}  // namespace
}  // namespace Veilpath::testing
