/*
 * Reads and writes an element's value according to its control type, which comes from the CSS
 * `behavior` property rather than the tag name. GetValue and SetValue both ask GetControlType
 * first, then go to the node's edit text, its state bits, its options or its `value` attribute.
 * Text typed or set by code is stored apart from the markup and takes precedence over it.
 */
#include "platform/htmlkit/dom/ascii.h"
#include "platform/htmlkit/dom/builtin_behaviors.h"
#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/element.h"
#include "platform/htmlkit/dom/node.h"
#include "platform/htmlkit/dom/serializer.h"

namespace platform::htmlkit {

using detail::Node;

namespace {

bool IsTextControl(ControlType type) {
  return type == ControlType::kEdit || type == ControlType::kPassword || type == ControlType::kTextArea ||
         type == ControlType::kNumeric;
}

std::vector<Element> Options(const Element& element) { return element.Select("option"); }

// A `value` attribute wins even when it is empty; the option's text serves only when the attribute
// is absent.
std::string OptionValue(const Element& option) {
  if (auto value = option.GetAttribute("value")) return *value;
  return option.Text();
}

// The current state is searched across all options before any `selected` attribute is considered,
// so a choice made later beats the default in the markup.
Element CurrentOption(const Element& element) {
  const auto options = Options(element);
  for (const auto& option : options) {
    if (option.State() & state::kCurrent) return option;
  }
  for (const auto& option : options) {
    if (option.HasAttribute("selected")) return option;
  }
  return {};
}

}  // namespace

ControlType Element::GetControlType() const {
  const auto names = ComputedStyle("behavior");
  if (!names) return ControlType::kNone;
  std::size_t pos = 0;
  const std::string_view list(*names);
  while (pos < list.size()) {
    while (pos < list.size() && ascii::IsSpace(list[pos])) ++pos;
    const std::size_t start = pos;
    while (pos < list.size() && !ascii::IsSpace(list[pos])) ++pos;
    // The first name that stands for a control decides: for "popup-menu edit", the first name
    // gives kNone and the second kEdit. Trailing spaces yield an empty name, which gives kNone and
    // ends the loop.
    const ControlType type = ControlTypeOfBehavior(list.substr(start, pos - start));
    if (type != ControlType::kNone) return type;
  }
  return ControlType::kNone;
}

Value Element::GetValue() const {
  const Node* node = Live();
  if (node == nullptr) return {};
  const ControlType type = GetControlType();
  if (IsTextControl(type)) {
    // text_set tells an emptied box from an untouched one: after the text is set to "", the result
    // is "" and not the markup's initial value.
    if (node->control.text_set) return Value(node->control.text);
    if (type == ControlType::kTextArea) return Value(detail::TextContent(*node));
    return Value(AttributeOr("value"));
  }
  switch (type) {
    case ControlType::kCheckBox:
    case ControlType::kRadio: return Value((node->state & state::kChecked) != 0);
    case ControlType::kSelectSingle:
    case ControlType::kDropDownSelect: {
      const Element option = CurrentOption(*this);
      return option ? Value(OptionValue(option)) : Value();
    }
    case ControlType::kProgress:
    case ControlType::kSlider: return Value(Value(AttributeOr("value", "0")).ToInteger());
    default: return {};
  }
}

void Element::SetValue(const Value& value) const {
  Node* node = Live();
  if (node == nullptr) return;
  const ControlType type = GetControlType();
  if (IsTextControl(type)) {
    node->control.text = value.ToText();
    node->control.text_set = true;
    // The selection collapses to the end of the new text, so old offsets cannot point past a
    // shorter one.
    node->control.selection_start = node->control.selection_end = node->control.text.size();
    node->document->MarkChanged();
    return;
  }
  switch (type) {
    case ControlType::kCheckBox:
    case ControlType::kRadio:
      SetState(value.ToBool() ? state::kChecked : 0, value.ToBool() ? 0 : state::kChecked);
      break;
    case ControlType::kSelectSingle:
    case ControlType::kDropDownSelect: {
      const std::string wanted = value.ToText();
      for (const auto& option : Options(*this)) {
        const bool chosen = OptionValue(option) == wanted;
        // State bits are written straight to the nodes, with one MarkChanged after the loop for
        // all options. If no option has the wanted value, none stays current.
        option.Raw()->state =
            chosen ? (option.Raw()->state | state::kCurrent) : (option.Raw()->state & ~state::kCurrent);
      }
      node->document->MarkChanged();
      break;
    }
    case ControlType::kProgress:
    case ControlType::kSlider: SetAttribute("value", std::to_string(value.ToInteger())); break;
    default:
      // A value of none leaves the attribute as it is.
      if (!value.IsNone()) SetAttribute("value", value.ToText());
      break;
  }
}

}  // namespace platform::htmlkit
