#pragma once

#include "platform/htmlkit/dom/element.h"

#include <string>

// A text-entry control: edit, numeric, text area, password, decimal,
// currency, date, time and file inputs, an editable drop-down, or the
// library's own edit items.
bool IsTextInputElement(const platform::htmlkit::Element& element);
// The parent or an ancestor further up is collapsed.
bool IsInCollapsedAncestor(const platform::htmlkit::Element& element);

// The program's folder and the name ("/opt/veilpath/" + name); empty when
// the program's path cannot be read.
std::wstring ProgramFolderPath(const std::wstring& name);
