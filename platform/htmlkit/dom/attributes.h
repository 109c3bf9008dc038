#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform::htmlkit {

struct Attribute {
  std::string name;   // as first written
  std::string value;  // UTF-8
};

// An element's attributes in the order they were first set. Names compare
// without regard to ASCII case, so "RW", "rw" and "Rw" are one attribute.
class Attributes {
 public:
  const std::string* Find(std::string_view name) const;
  // False when the attribute already had that value.
  bool Set(std::string_view name, std::string_view value);
  // False when there was no such attribute.
  bool Remove(std::string_view name);
  const std::vector<Attribute>& List() const noexcept { return items_; }
  bool Empty() const noexcept { return items_.empty(); }

 private:
  std::vector<Attribute> items_;
};

}  // namespace platform::htmlkit
