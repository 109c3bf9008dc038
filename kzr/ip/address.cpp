/*
 * Gives addresses their text form and reports empty text as failure.
 */
#include "kzr/ip/address.h"

namespace ip::detail {

bool to_string(const address& value, std::string& text) {
  text = platform::net::IpAddressText(value);
  return !text.empty();
}

}  // namespace ip::detail
