#pragma once

#include "platform/htmlkit/dom/constants.h"

#include <litehtml/html.h>

struct _cairo;

namespace platform::htmlkit {

namespace detail {
struct Node;
}

// What the kit draws of a control over its box (after the background and
// border, before the label): the marks of check boxes and radios, a
// drop-down's arrow, a progress bar's fill and the focus ring, in the colours
// of GTK's Adwaita theme.
void PaintControlMarks(_cairo* cairo, const detail::Node& node, ControlType type, const litehtml::position& border_box);

}  // namespace platform::htmlkit
