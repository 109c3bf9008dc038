#pragma once

namespace htmlkit_bench {

// Child mode: shows the main-window page in an HtmlView (or, with `empty`, a
// bare GTK window), writes one line at its first paint and ends.
int RunFirstPaint(bool empty);

}  // namespace htmlkit_bench
