/*
 * Splits an element's binding text into scheme and path, and carries one value between the item
 * and the element. Where the value is stored is left to the derived class's Save and Load.
 */
#include "client/ui_lib/config_item.h"

#include "client/ui_lib/quoted_split.h"
#include "platform/os/utf8.h"

QvCfg_Item::QvCfg_Item(const platform::htmlkit::Element& element) {
  const auto binding = element.GetAttribute("RW");
  if (!binding) return;
  const std::wstring wide = platform::os::WideFromUtf8(*binding);
  // A virtual call in a constructor runs this class's own Setup, even when a derived class
  // overrides it.
  Setup(&wide, nullptr, {}, platform::os::WideFromUtf8(element.AttributeOr("RW_CONVERT")));
}

void QvCfg_Item::Setup(const std::wstring* binding, const platform::htmlkit::Value* default_value,
                       const std::wstring& context, const std::wstring& convert) {
  if (binding == nullptr) return;
  const auto pieces = SplitPlain(*binding, L":");
  // A binding made only of ':' has no pieces and leaves the item as it was.
  if (pieces.empty()) return;
  scheme_ = pieces[0];
  // The text after the first ':' (a path may hold ':' itself, as a property
  // URI does); the whole binding without one.
  const std::size_t colon = binding->find(L':');
  // "a:b:c" gives scheme "a" and path "b:c"; both "a:" and "a" give path "a".
  path_ = colon == std::wstring::npos || colon + 1 == binding->size() ? pieces[0] : binding->substr(colon + 1);
  context_ = context;
  convert_ = convert;
  if (default_value != nullptr) value_ = *default_value;
}

void QvCfg_Item::CopyFrom(const QvCfg_Item* other) {
  if (other == nullptr) return;
  value_ = other->value_;
  path_ = other->path_;
  context_ = other->context_;
  scheme_ = other->scheme_;
}

std::uint32_t QvCfg_Item::ReadFromElement(const platform::htmlkit::Element& element) {
  value_ = element.GetValue();
  return 0;
}

std::uint32_t QvCfg_Item::WriteToElement(const platform::htmlkit::Element& element) {
  element.SetValue(value_);
  return 0;
}
