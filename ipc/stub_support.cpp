/*
 * Reads and prepares stub parameters; a failed read or an out-of-range enumeration leaves by
 * exception, so callers need no result check.
 */
#include "ipc/stub_support.h"

namespace ipc::stub {

Enum16 ReadEnum16(platform::rpc::Reader& reader) {
  std::uint16_t value = 0;
  Require(reader.U16(value));
  // The wire's 16 bits can hold 32768 to 65535, which get their own fault.
  if (!IsEnum16(value)) throw platform::rpc::RaisedFault(platform::rpc::Fault::kEnumValueOutOfRange);
  return value;
}

std::wstring ReadText(platform::rpc::Reader& reader, std::size_t max_units) {
  std::u16string text;
  Require(reader.Text(text, max_units));
  return WideFromUtf16(text);
}

// Without a terminator, find gives npos and substr keeps the whole text.
std::u16string StringParameter(std::wstring_view text) { return Utf16FromWide(text.substr(0, text.find(L'\0'))); }

}  // namespace ipc::stub
