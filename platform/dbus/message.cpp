/*
 * Reads sd-bus messages into Value trees and writes OutValue and Argument values back into
 * messages. Reading goes from ReadAll through ReadMembers to ReadValue, which calls ReadMembers
 * again for containers; one budget is passed by reference through the whole recursion. The two
 * inner readers share sd-bus's convention: negative for an error, 0 at the end, and ReadValue
 * gives 1 for a value. Writing picks the wire form by type code and recurses between opening and
 * closing a container. A failure can leave a message half read or half written, so callers must
 * check the result before using it.
 */
#include "platform/dbus/message.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <type_traits>

namespace platform::dbus::detail {
namespace {

// How many more values a read may take, every member of a container counted.
struct Budget {
  // A container costs one itself: an array of three strings takes 4, a variant holding a number 2,
  // a byte array 1.
  std::size_t left;
};

int ReadValue(sd_bus_message* message, Value& out, Budget& budget);

// The members of the container being read, up to its end.
int ReadMembers(sd_bus_message* message, Value::List& members, Budget& budget) {
  // A 0 from ReadValue ends the list and is returned as success. After an error the members read
  // so far stay in the list.
  for (;;) {
    Value member;
    const int read = ReadValue(message, member, budget);
    if (read <= 0) return read;
    members.push_back(std::move(member));
  }
}

// Wire must be the exact C type sd-bus writes through the pointer; Stored names the wider
// alternative kept in the Value. An 'n' of -5 is read as int16 and kept as int64 -5.
template <typename Stored, typename Wire>
int ReadBasic(sd_bus_message* message, char type, Value& out) {
  Wire wire{};
  const int read = sd_bus_message_read_basic(message, type, &wire);
  if (read <= 0) return read;
  out.type = type;
  if constexpr (std::is_same_v<Wire, const char*>) {
    // The text belongs to the message, so it is copied to outlive it.
    out.data = std::string(wire);
  } else {
    out.data = static_cast<Stored>(wire);
  }
  return 1;
}

// 1 with the next value, 0 at the end of the current container.
int ReadValue(sd_bus_message* message, Value& out, Budget& budget) {
  char type = 0;
  const char* contents = nullptr;
  int result = sd_bus_message_peek_type(message, &type, &contents);
  if (result <= 0) return result;
  // Tested after the end check, so a message that uses up the budget exactly still succeeds: with
  // a limit of 2, two strings pass and a third gives -E2BIG.
  if (budget.left == 0) return -E2BIG;
  --budget.left;
  switch (type) {
    case 'y': return ReadBasic<std::uint64_t, std::uint8_t>(message, type, out);
    // sd-bus writes a boolean as an int, not as a C++ bool.
    case 'b': {
      int flag = 0;
      result = sd_bus_message_read_basic(message, type, &flag);
      if (result <= 0) return result;
      out.type = type;
      out.data = flag != 0;
      return 1;
    }
    case 'n': return ReadBasic<std::int64_t, std::int16_t>(message, type, out);
    case 'q': return ReadBasic<std::uint64_t, std::uint16_t>(message, type, out);
    case 'i':
    // For 'h' only the descriptor's number is copied; the descriptor itself still belongs to the
    // message.
    case 'h': return ReadBasic<std::int64_t, std::int32_t>(message, type, out);
    case 'u': return ReadBasic<std::uint64_t, std::uint32_t>(message, type, out);
    case 'x': return ReadBasic<std::int64_t, std::int64_t>(message, type, out);
    case 't': return ReadBasic<std::uint64_t, std::uint64_t>(message, type, out);
    case 'd': return ReadBasic<double, double>(message, type, out);
    case 's':
    case 'o':
    case 'g': return ReadBasic<std::string, const char*>(message, type, out);
    default: break;
  }
  // Bytes are taken as one block instead of one Value each.
  if (type == 'a' && contents != nullptr && std::strcmp(contents, "y") == 0) {
    const void* bytes = nullptr;
    std::size_t size = 0;
    result = sd_bus_message_read_array(message, 'y', &bytes, &size);
    if (result < 0) return result;
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    out.type = 'a';
    out.data = Value::Bytes(first, first + size);
    return 1;
  }
  if (type != 'a' && type != 'v' && type != 'r' && type != 'e') return -EBADMSG;
  result = sd_bus_message_enter_container(message, type, contents);
  // The peek promised a container, so 0 is an error here; passed on, it would look like the end of
  // the list.
  if (result <= 0) return result < 0 ? result : -EBADMSG;
  Value::List members;
  result = ReadMembers(message, members, budget);
  if (result < 0) return result;
  result = sd_bus_message_exit_container(message);
  if (result < 0) return result;
  // The wrapper is dropped: a variant holding a string comes out as type 's', and nested variants
  // are peeled one by one.
  if (type == 'v') {
    if (members.size() != 1) return -EBADMSG;
    out = std::move(members.front());
  } else {
    out.type = type;
    out.data = std::move(members);
  }
  return 1;
}

}  // namespace

int ReadAll(sd_bus_message* message, std::vector<Value>& values, std::size_t max_values) {
  values.clear();
  Budget budget{max_values};
  return ReadMembers(message, values, budget);
}

// sd-bus reads as many bytes as the type code says, so each number is first put into a local of
// that width, and a boolean into an int.
int AppendOut(sd_bus_message* message, const OutValue& value) {
  const char type = value.Type();
  switch (type) {
    case 'y': {
      const auto byte = static_cast<std::uint8_t>(value.UnsignedNumber());
      return sd_bus_message_append_basic(message, type, &byte);
    }
    case 'b': {
      const int flag = value.UnsignedNumber() != 0 ? 1 : 0;
      return sd_bus_message_append_basic(message, type, &flag);
    }
    case 'i': {
      const auto number = static_cast<std::int32_t>(value.SignedNumber());
      return sd_bus_message_append_basic(message, type, &number);
    }
    case 'u': {
      const auto number = static_cast<std::uint32_t>(value.UnsignedNumber());
      return sd_bus_message_append_basic(message, type, &number);
    }
    case 'x': {
      const std::int64_t number = value.SignedNumber();
      return sd_bus_message_append_basic(message, type, &number);
    }
    case 't': {
      const std::uint64_t number = value.UnsignedNumber();
      return sd_bus_message_append_basic(message, type, &number);
    }
    case 's':
    case 'o': return sd_bus_message_append_basic(message, type, value.Text().c_str());
    case 'a':
      if (value.ElementSignature() == "y") {
        return sd_bus_message_append_array(message, 'y', value.ByteData().data(), value.ByteData().size());
      }
      break;
    case 'v':
    case 'r':
    case 'e': break;
    // Also catches a default-made OutValue, whose type is 0.
    default: return -EINVAL;
  }
  std::string contents;
  if (type == 'a') {
    contents = value.ElementSignature();
  } else if (type == 'v') {
    if (value.Members().size() != 1) return -EINVAL;
    contents = value.Members().front().Signature();
  } else {
    // A structure's contents are its signature without the brackets: "(su)" has length 4, so
    // substr(1, 2) gives "su".
    const std::string signature = value.Signature();
    contents = signature.substr(1, signature.size() - 2);
  }
  int result = sd_bus_message_open_container(message, type, contents.c_str());
  for (const auto& member : value.Members()) {
    if (result < 0) return result;
    // An array of "s" refuses an Int32 element, whose signature is "i".
    if (type == 'a' && member.Signature() != contents) return -EINVAL;
    result = AppendOut(message, member);
  }
  return result < 0 ? result : sd_bus_message_close_container(message);
}

int AppendArgument(sd_bus_message* message, const Argument& argument) {
  if (const auto* out = std::get_if<OutValue>(&argument)) return AppendOut(message, *out);
  if (const auto* text = std::get_if<std::string>(&argument)) {
    return sd_bus_message_append_basic(message, 's', text->c_str());
  }
  if (const auto* path = std::get_if<ObjectPath>(&argument)) {
    return sd_bus_message_append_basic(message, 'o', path->value.c_str());
  }
  if (const auto* number = std::get_if<std::uint32_t>(&argument)) {
    return sd_bus_message_append_basic(message, 'u', number);
  }
  if (const auto* number = std::get_if<std::int32_t>(&argument)) {
    return sd_bus_message_append_basic(message, 'i', number);
  }
  if (const auto* byte = std::get_if<std::uint8_t>(&argument)) {
    return sd_bus_message_append_basic(message, 'y', byte);
  }
  if (const auto* flag = std::get_if<bool>(&argument)) {
    const int value = *flag ? 1 : 0;
    return sd_bus_message_append_basic(message, 'b', &value);
  }
  // The string list is the one alternative left after the checks above. An empty one is still
  // written, as an empty "as".
  int result = sd_bus_message_open_container(message, 'a', "s");
  for (const auto& text : std::get<std::vector<std::string>>(argument)) {
    if (result < 0) return result;
    result = sd_bus_message_append_basic(message, 's', text.c_str());
  }
  return result < 0 ? result : sd_bus_message_close_container(message);
}

}  // namespace platform::dbus::detail
