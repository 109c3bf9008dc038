#pragma once

#include "platform/htmlkit/render/images.h"

#include <memory>
#include <string_view>

namespace platform::htmlkit {

// The first frame of a GIF drawn on its screen, the only frame the kit shows,
// decoded with giflib within the limits: the screen's size is checked before
// anything is allocated, and the screen's and the frame's pixels together
// must fit the work allowed. giflib reads the bytes once, front to back, and
// nothing after that frame's last row (gdk-pixbuf's loader decodes a frame
// again for every piece of it that arrives and walks its list of frames for
// each new one: time with the square of either).
std::shared_ptr<const Image> DecodeGif(std::string_view bytes, const PictureLimits& limits, PictureCost& cost);

}  // namespace platform::htmlkit
