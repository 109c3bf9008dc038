/*
 * Builds typed values for outgoing messages and works out their D-Bus signatures. Each factory
 * sets the type code and fills the storage that AppendOut later reads for that code, so the two
 * must agree. Nothing is validated here; bad texts or mismatched elements show up when the value
 * is written.
 */
#include "platform/dbus/out_value.h"

#include <utility>

namespace platform::dbus {

OutValue OutValue::Byte(std::uint8_t value) {
  OutValue out;
  out.type_ = 'y';
  out.unsigned_ = value;
  return out;
}

// Kept as 0 or 1 in the unsigned number, where AppendOut looks for 'b'.
OutValue OutValue::Bool(bool value) {
  OutValue out;
  out.type_ = 'b';
  out.unsigned_ = value ? 1 : 0;
  return out;
}

OutValue OutValue::Int32(std::int32_t value) {
  OutValue out;
  out.type_ = 'i';
  out.signed_ = value;
  return out;
}

OutValue OutValue::Uint32(std::uint32_t value) {
  OutValue out;
  out.type_ = 'u';
  out.unsigned_ = value;
  return out;
}

OutValue OutValue::Int64(std::int64_t value) {
  OutValue out;
  out.type_ = 'x';
  out.signed_ = value;
  return out;
}

OutValue OutValue::Uint64(std::uint64_t value) {
  OutValue out;
  out.type_ = 't';
  out.unsigned_ = value;
  return out;
}

OutValue OutValue::String(std::string value) {
  OutValue out;
  out.type_ = 's';
  out.text_ = std::move(value);
  return out;
}

OutValue OutValue::ObjectPath(std::string value) {
  OutValue out;
  out.type_ = 'o';
  out.text_ = std::move(value);
  return out;
}

// The bytes stay in one block and members_ stays empty; the element signature "y" makes AppendOut
// write them in one go.
OutValue OutValue::Bytes(std::vector<std::uint8_t> value) {
  OutValue out;
  out.type_ = 'a';
  out.element_signature_.push_back('y');
  out.bytes_ = std::move(value);
  return out;
}

OutValue OutValue::Variant(OutValue inner) {
  OutValue out;
  out.type_ = 'v';
  out.members_.push_back(std::move(inner));
  return out;
}

OutValue OutValue::Struct(std::vector<OutValue> members) {
  OutValue out;
  out.type_ = 'r';
  out.members_ = std::move(members);
  return out;
}

// The element signature is passed in because an empty list has no element to derive it from.
OutValue OutValue::Array(std::string element_signature, std::vector<OutValue> elements) {
  OutValue out;
  out.type_ = 'a';
  out.element_signature_ = std::move(element_signature);
  out.members_ = std::move(elements);
  return out;
}

OutValue OutValue::DictEntry(OutValue key, OutValue value) {
  OutValue out;
  out.type_ = 'e';
  out.members_.push_back(std::move(key));
  out.members_.push_back(std::move(value));
  return out;
}

// Each value is wrapped in a variant, so one that already is a variant ends up nested. Order and
// duplicate names are kept.
OutValue OutValue::Dict(std::vector<std::pair<std::string, OutValue>> entries) {
  std::vector<OutValue> elements;
  elements.reserve(entries.size());
  for (auto& [name, value] : entries) {
    elements.push_back(DictEntry(String(std::move(name)), Variant(std::move(value))));
  }
  return Array("{sv}", std::move(elements));
}

OutValue OutValue::Strings(const std::vector<std::string>& texts) {
  std::vector<OutValue> elements;
  elements.reserve(texts.size());
  for (const auto& text : texts) elements.push_back(String(text));
  return Array("s", std::move(elements));
}

// Structures and entries join their members' signatures, while an array uses its stored one: a
// string and a Dict in a Struct give "(sa{sv})".
std::string OutValue::Signature() const {
  std::string signature;
  switch (type_) {
    case 0: break;
    case 'a':
      signature.push_back('a');
      signature.append(element_signature_);
      break;
    case 'r':
    case 'e':
      signature.push_back(type_ == 'r' ? '(' : '{');
      for (const auto& member : members_) signature.append(member.Signature());
      signature.push_back(type_ == 'r' ? ')' : '}');
      break;
    default: signature.push_back(type_); break;
  }
  return signature;
}

}  // namespace platform::dbus
