#pragma once

#include "platform/htmlkit/dom/constants.h"
#include "platform/htmlkit/render/geometry.h"

#include <litehtml/html.h>

struct _cairo;

namespace platform::htmlkit {

namespace detail {
struct Node;
}

// What the kit draws of a control over its box (after the background and
// border, before the label): the marks of check boxes and radios, a
// drop-down's arrow, a progress bar's fill and an edit box's focused border,
// in the colours of GTK's Adwaita theme.
void PaintControlMarks(_cairo* cairo, const detail::Node& node, ControlType type, const litehtml::position& border_box);
// Edit boxes show the focus by their border; every other control by the ring.
bool ShowsFocusByItsBorder(ControlType type);
// The focus ring just outside a border box (view coordinates), drawn over
// everything else so that neither the control's content nor its neighbours
// hide it: a white line and a dark blue one around it.
void PaintFocusRing(_cairo* cairo, const Rect& border_box);

}  // namespace platform::htmlkit
