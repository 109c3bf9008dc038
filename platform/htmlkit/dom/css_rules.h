#pragma once

#include "platform/htmlkit/dom/selector.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform::htmlkit {

struct Declaration {
  std::string name;   // lower case
  std::string value;  // trimmed, without "!important"
  bool important = false;
};

struct StyleRule {
  Selector selector;
  std::vector<Declaration> declarations;
};

// The declarations of a style attribute or a rule's block: "a: b; c: d".
std::vector<Declaration> ParseDeclarations(std::string_view block);

// The rules of a style sheet. Comments are skipped; rules inside "@media"
// blocks for the screen (or all media) count, every other at-rule is skipped;
// a rule whose selector does not parse is dropped.
std::vector<StyleRule> ParseStyleSheet(std::string_view css);

// Whether a media list ("screen", "all", "screen, print", empty) applies to a
// screen.
bool MediaAppliesToScreen(std::string_view media);

}  // namespace platform::htmlkit
