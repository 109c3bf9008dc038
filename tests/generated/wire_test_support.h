/*
 * Converts between readable hex text and raw message bytes for the wire tests. FromHex builds
 * parser input, while SerializedHex writes a message out and passes it through ToHex, so a failed
 * comparison prints as readable text.
 */
#pragma once
// Byte vectors written as hex text ("0A 04 5A 02"), both ways, and short
// names for the schema's namespaces.

#include "generated/controllercalls.pb.h"
#include "generated/controllerdata.pb.h"
#include "generated/httpdnsproxy.pb.h"
#include "generated/quorvvpnlayer.pb.h"
#include "generated/quorvvpnwindowslayer.pb.h"

#include <google/protobuf/message_lite.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace Veilpath::testing {

namespace layer = com::quorv::vpn::layer::proto;
namespace windows = com::quorv::vpn::windows::proto;
namespace controller = com::quorv::kw::controller::proto;
namespace dnsproxy = com::quorv::httpdnsproxy::proto;

inline std::string FromHex(std::string_view text) {
  std::string bytes;
  // Minus one means no first digit is waiting; a lone last digit is dropped.
  int high = -1;
  for (const char c : text) {
    if (c == ' ') continue;
    // Setting bit 0x20 lowers a letter, so 'A' and 'a' both give 10. Other characters are not
    // checked, so the text must hold hex digits and spaces alone.
    const int nibble = c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
    if (high < 0) {
      high = nibble;
    } else {
      bytes.push_back(static_cast<char>(high * 16 + nibble));
      high = -1;
    }
  }
  return bytes;
}

inline std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const char c : bytes) {
    // A plain char may be signed; without the cast, bytes from 80 up would give a negative index
    // into the digits.
    const auto byte = static_cast<unsigned char>(c);
    if (!text.empty()) text.push_back(' ');
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0F]);
  }
  return text;
}

inline std::string SerializedHex(const google::protobuf::MessageLite& message) {
  std::string bytes;
  message.AppendToString(&bytes);
  return ToHex(bytes);
}

}  // namespace Veilpath::testing
