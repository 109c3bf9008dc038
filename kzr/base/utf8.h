#pragma once

#include "platform/os/utf8.h"

// UTF-8 <-> wide text for names that come from the system (interface names,
// aliases, paths); platform/os/utf8.h holds the conversion and its policy for
// invalid input.
namespace kzr::base {

using platform::os::Utf8FromWide;
using platform::os::WideFromUtf8;

}  // namespace kzr::base
