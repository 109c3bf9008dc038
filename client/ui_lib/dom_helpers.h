#pragma once

#include "platform/htmlkit/dom/element.h"
#include "platform/ui/messages.h"

#include <cstddef>
#include <string_view>
#include <vector>

// DOM searches the library shares. SelectElements with walk and
// FindForCondition go on into the documents frames show (bindings, states and
// conditions reach content pages); the other searches stay in the element's
// own document, so a page shown in a frame (a remote one above all) never
// stands in for the window's own elements.

// With walk: the root and every element below it, in document order, that
// matches (each tested by itself); without: the kit's selection under the root.
std::vector<platform::htmlkit::Element> SelectElements(const platform::htmlkit::Element& root,
                                                       std::string_view selector, bool walk);
// The nearest ancestor (parent first) within `depth` levels that matches.
platform::htmlkit::Element FindAncestor(const platform::htmlkit::Element& element, std::string_view selector,
                                        std::size_t depth);
// The element itself when it matches, else FindAncestor.
platform::htmlkit::Element FindSelfOrAncestor(const platform::htmlkit::Element& element, std::string_view selector,
                                              std::size_t depth);
// The element itself, then its subtree depth first in document order, within
// the element's document.
platform::htmlkit::Element FindFirst(const platform::htmlkit::Element& element, std::string_view selector);
// The first element, the element itself first, then its subtree in document
// order within the element's document, whose attribute has exactly that value. Page texts are compared,
// never turned into a selector.
platform::htmlkit::Element FindByAttribute(const platform::htmlkit::Element& element, std::string_view name,
                                           std::string_view value);
// The first match under the root; else the same search in the documents of
// the root's frames, in order, recursively.
platform::htmlkit::Element FindForCondition(const platform::htmlkit::Element& root, std::string_view selector);

// The child window made for a widget element, kept in the kit's data of the
// element (never in its attribute text); 0 for none.
platform::ui::WindowHandle GetChildWindow(const platform::htmlkit::Element& element);
void SetChildWindow(const platform::htmlkit::Element& element, platform::ui::WindowHandle window);
void ClearChildWindow(const platform::htmlkit::Element& element);
// The element a popup was opened for (a drop-down's list), kept the same way.
platform::htmlkit::Element GetOwnerElement(const platform::htmlkit::Element& popup);
void SetOwnerElement(const platform::htmlkit::Element& popup, const platform::htmlkit::Element& owner);
void ClearOwnerElement(const platform::htmlkit::Element& popup);
