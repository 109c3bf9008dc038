#pragma once

#include "ipc/records.h"
#include "platform/rpc/fault.h"
#include "platform/rpc/marshal.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Pieces the stubs of both interfaces share: parameters read from a call's
// payload (a failure raises the fault the runtime answers with) and written
// into one.
namespace ipc::stub {

[[noreturn]] inline void RaiseBadStubData() { throw platform::rpc::RaisedFault(platform::rpc::Fault::kBadStubData); }

inline void Require(bool decoded) {
  if (!decoded) RaiseBadStubData();
}

Enum16 ReadEnum16(platform::rpc::Reader& reader);
std::wstring ReadText(platform::rpc::Reader& reader, std::size_t max_units);

template <typename Record>
Record ReadRecord(platform::rpc::Reader& reader) {
  Record record = ZeroRecord<Record>();
  Require(reader.Bytes(std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(&record), sizeof(Record))));
  return record;
}

// The payload has no bytes left over.
inline void RequireEnd(const platform::rpc::Reader& reader) { Require(reader.Finished()); }

// A [string] parameter as it travels: the text up to its first terminator.
std::u16string StringParameter(std::wstring_view text);

// The bytes of a counted text of `units` UTF-16 units.
constexpr std::size_t TextSize(std::size_t units) { return 4 + 2 * units; }

}  // namespace ipc::stub
