/*
 * Checks two pieces of the remote-content dialog that need no display: the arithmetic that places
 * its window from percentages of the work area, and the copying of its parameters.
 */
#include "client/ui_lib/qv_htm_dlg_remote_content.h"

#include <gtest/gtest.h>

#include <optional>

namespace Veilpath::testing {
namespace {

using platform::ui::Rect;

TEST(RemoteContentPlacement, PercentsOfTheWorkAreaFromItsOrigin) {
  // Rect holds x, y, width, height, so the work area ends at x 1100 and y 850.
  const Rect work{100, 50, 1000, 800};
  const Rect window{7, 9, 200, 100};
  struct PlaceCase {
    std::optional<int> x;
    std::optional<int> y;
    Rect expected;
  };
  // Across, the percentage places the window's centre: 100 + 50 x 1000 / 100 - 200 / 2 = 500.
  // Down, it places the top edge: 50 + 10 x 800 / 100 = 130. The result is then held inside the
  // work area, so 100 percent gives 1100 - 200 = 900 and 850 - 100 = 750, and 0 percent across
  // gives 0, raised to 100.
  const PlaceCase cases[] = {
      {50, 10, {500, 130, 200, 100}},            // centred across, a tenth down
      {std::nullopt, 10, {100, 130, 200, 100}},  // left where it was, then into the work area
      {100, 100, {900, 750, 200, 100}},          // clamped at the right and bottom edges
      {0, 0, {100, 50, 200, 100}},
      {33, std::nullopt, {330, 50, 200, 100}},  // 33 x 1000 / 100 before dividing, not 33 x 10
  };
  for (const auto& item : cases) {
    const Rect placed = RemoteContentPlacement(window, work, item.x, item.y);
    EXPECT_EQ(placed.x, item.expected.x) << item.x.value_or(-1);
    EXPECT_EQ(placed.y, item.expected.y) << item.y.value_or(-1);
    EXPECT_EQ(placed.width, 200);
    EXPECT_EQ(placed.height, 100);
  }
}

TEST(RemoteContentDialogParams, ACopyKeepsAllButItsLastNumber) {
  QvRemoteContentDialogParams params;
  params.first_text = L"a";
  params.first_number = 7;
  params.third_text = L"c";
  params.last_number = 9;
  const auto clone = params.Clone();
  // Casting to a reference throws if the clone is of another type, which fails the test. The clone
  // owns the object, so it must outlive this reference.
  const auto& copy = dynamic_cast<const QvRemoteContentDialogParams&>(*clone);
  EXPECT_EQ(copy.first_text, L"a");
  EXPECT_EQ(copy.first_number, 7);
  EXPECT_EQ(copy.third_text, L"c");
  EXPECT_EQ(copy.last_number, 0);
}

}  // namespace
}  // namespace Veilpath::testing
