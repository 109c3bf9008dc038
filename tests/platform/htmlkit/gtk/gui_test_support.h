#pragma once

#include "platform/htmlkit/dom/document.h"
#include "platform/htmlkit/dom/kit.h"
#include "platform/htmlkit/gtk/html_view.h"
#include "platform/os/clock.h"

#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string_view>

namespace platform::htmlkit::testing {

// A window with an HtmlView on an X display, driven through XTest: the
// pointer and keys go through the X server as a user's would.
class GuiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite();
  void SetUp() override;
  void TearDown() override;

  // Loads the page, shows the window and waits until it is drawn.
  void Show(std::string_view html, int width = 400, int height = 300);
  // Runs the main loop until `done` holds (false when it did not within the bound).
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::milliseconds(3000));
  void Pump(std::chrono::milliseconds time);

  // The view point of the middle of an element's border box, on the screen.
  void MoveTo(const Element& element);
  void MoveToScreen(int x, int y);
  void Click(const Element& element);
  // A key by its X keysym name ("Tab", "a", "Return"), pressed and released.
  void PressKey(std::string_view keysym, bool shift = false);
  void Type(std::string_view text);

  // The screen position of the view's top-left corner.
  std::pair<int, int> Origin() const;
  Element ById(std::string_view id) const;

  std::shared_ptr<Kit> kit;
  std::unique_ptr<Document> document;
  std::unique_ptr<HtmlView> html;
  GtkWidget* window = nullptr;
  static bool display_;
};

}  // namespace platform::htmlkit::testing
