#pragma once

#include <string>

namespace platform::htmlkit::detail {

struct Node;

// HTML text of a node and its subtree, in the HTML5 serialisation: text and
// attribute values escaped, void elements without end tags, the text of
// <style> and <script> as it is. A frame is written without its document.
std::string OuterHtml(const Node& node);
std::string InnerHtml(const Node& node);
// The text of a subtree, as shown (markup left out).
std::string TextContent(const Node& node);

}  // namespace platform::htmlkit::detail
