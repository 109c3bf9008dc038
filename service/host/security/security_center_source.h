#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

// Where the probe reads the Security Center's classes from. The Security
// Center has no counterpart on Linux: the default source reports every
// namespace unavailable and its service stopped. Tests hand in a
// FakeSecurityCenter.
namespace Veilpath {

// A property's value: null, text, a 32-bit or 64-bit integer, or a truth value.
using PropertyValue = std::variant<std::monostate, std::wstring, std::int32_t, std::uint32_t, std::int64_t, bool>;

// One instance of a class, its properties by name.
using SecurityCenterInstance = std::map<std::wstring, PropertyValue, std::less<>>;

// Result numbers of the class store.
inline constexpr std::int32_t kPropertyNotFound = static_cast<std::int32_t>(0x80041002);
inline constexpr std::int32_t kInvalidNamespace = static_cast<std::int32_t>(0x8004100E);
inline constexpr std::int32_t kInvalidClass = static_cast<std::int32_t>(0x80041010);

// One connected namespace.
class SecurityCenterNamespace {
 public:
  virtual ~SecurityCenterNamespace() = default;
  // Appends every instance of the class; 0 or a failure result.
  virtual std::int32_t Instances(std::wstring_view class_name, std::vector<SecurityCenterInstance>& out) const = 0;
};

class SecurityCenterSource {
 public:
  virtual ~SecurityCenterSource() = default;
  // 0 and the namespace, or a failure result.
  virtual std::int32_t Connect(std::wstring_view namespace_path,
                               std::unique_ptr<const SecurityCenterNamespace>& out) const = 0;
  // Whether the Security Center service ("wscsvc") runs.
  virtual bool ServiceRunning() const = 0;
};

// No namespace (kInvalidNamespace); the service does not run.
class LinuxSecurityCenter final : public SecurityCenterSource {
 public:
  std::int32_t Connect(std::wstring_view namespace_path,
                       std::unique_ptr<const SecurityCenterNamespace>& out) const override;
  bool ServiceRunning() const override;
};

const SecurityCenterSource& DefaultSecurityCenter();

}  // namespace Veilpath
