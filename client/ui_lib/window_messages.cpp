/*
 * Tells whether a behavior message's wParam is one of the command-carrying kinds.
 */
#include "client/ui_lib/window_messages.h"

#include <algorithm>
#include <iterator>

bool IsBehaviorCommandKind(std::uintptr_t wparam) {
  return std::find(std::begin(kBehaviorCommandKinds), std::end(kBehaviorCommandKinds), wparam) !=
         std::end(kBehaviorCommandKinds);
}
