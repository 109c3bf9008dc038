/*
 * Puts popups on the GTK display. GtkPopupDesktop passes questions about the screen and pointer to
 * the platform layer and hands out each popup's window as a GtkPopupWindow. That class owns one
 * platform window, set up as an undecorated notification, and forwards moves, stacking and content
 * to it.
 */
#include "client/ui_lib/popup_desktop.h"

#include "client/ui_lib/system_facts.h"
#include "platform/ui/window.h"

#include <gtk/gtk.h>

namespace {

class GtkPopupWindow final : public PopupWindow {
 public:
  GtkPopupWindow(platform::ui::MessageTarget& target, const PopupWindowOptions& options)
      : window_(target, platform::ui::WindowOptions{.decorated = false,
                                                    .resizable = false,
                                                    .rgba = true,
                                                    .owner = nullptr,
                                                    .notification = true,
                                                    .focusable = options.focusable,
                                                    .keep_above = options.topmost}) {
    // GTK sizes are at least one pixel, hence 1 x 1 and not an empty rectangle.
    window_.MoveWindow(platform::ui::Rect{0, 0, 1, 1});
  }

  platform::ui::WindowHandle Handle() const override { return window_.Handle(); }
  platform::ui::Rect WindowRect() const override { return window_.WindowRect(); }
  void Move(const platform::ui::Rect& rect) override { window_.MoveWindow(rect); }
  void Show() override { window_.Show(); }
  void Hide() override { window_.Hide(); }
  void ShowOnly(const std::optional<platform::ui::Rect>& part) override { window_.ShowOnly(part); }
  void StackBelow(const PopupWindow& other) override {
    // A PopupWindow of another class offers no platform window to stack against, so the cast
    // yields null and the order stays as it is.
    if (const auto* sibling = dynamic_cast<const GtkPopupWindow*>(&other)) window_.StackBelow(sibling->window_);
  }
  void Redraw() override {
    // Only queues a redraw; the drawing itself happens later, from the GTK main loop.
    if (window_.Widget() != nullptr) gtk_widget_queue_draw(window_.Widget());
  }
  void TakeFocus() override { window_.Present(); }
  bool ShowsContent() const override { return true; }
  void SetContent(GtkWidget* widget) override { window_.SetContent(widget); }
  void Destroy() override {
    // The check makes a call on a window that is already gone do nothing.
    if (window_.IsAlive()) window_.Destroy();
  }

 private:
  platform::ui::Window window_;
};

}  // namespace

platform::ui::Rect GtkPopupDesktop::WorkArea() { return platform::ui::WorkArea(); }
platform::ui::Rect GtkPopupDesktop::ScreenRect() { return platform::ui::ScreenRect(); }
std::optional<platform::ui::Point> GtkPopupDesktop::CursorPosition() { return platform::ui::CursorPosition(); }
// The leading :: reaches the free function; without it the name would find this member, which
// takes no argument, and the call would not compile.
bool GtkPopupDesktop::AnimationsDisabled() { return ::AnimationsDisabled(CurrentAnimationFacts()); }

std::unique_ptr<PopupWindow> GtkPopupDesktop::CreateWindow(platform::ui::MessageTarget& target,
                                                           const PopupWindowOptions& options) {
  // GTK cannot make a window without an open display, so this is tested before the constructor
  // runs.
  if (gdk_display_get_default() == nullptr) return nullptr;
  return std::make_unique<GtkPopupWindow>(target, options);
}
