#pragma once

namespace htmlkit_bench {

// The main window's restyle with a page from the network in its banner
// frame, for the hostile pages and the worst pages found within the remote
// budget, and the banner's own restyle when its document changes (hover, a
// picture), each against the main window's restyle with an empty banner.
void BudgetFigures();

}  // namespace htmlkit_bench
