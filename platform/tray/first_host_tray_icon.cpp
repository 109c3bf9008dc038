// The tray icon waiting for whichever notification area starts first: a
// panel's StatusNotifierWatcher, or a system tray (XEmbed).
#include "platform/tray/first_host_tray_icon.h"

#include <utility>

namespace platform::tray {
namespace {

// Posted to the waiting icon's own window: a watcher took the item.
constexpr std::uint32_t kItemTaken = platform::ui::message::kUser + 1;

class FirstHostTrayIcon final : public TrayIcon, public platform::ui::MessageTarget {
 public:
  FirstHostTrayIcon(std::unique_ptr<TrayIcon> item, const TrayTarget& target, const IconImage& icon,
                    const std::string& tooltip)
      : item_(std::move(item)), handle_(platform::ui::RegisterTarget(*this)) {
    xembed_ = AddGtkStatusIconForLaterTray(target, icon, tooltip, [this] { Take(xembed_); });
  }
  ~FirstHostTrayIcon() override { platform::ui::UnregisterTarget(handle_); }
  FirstHostTrayIcon(const FirstHostTrayIcon&) = delete;
  FirstHostTrayIcon& operator=(const FirstHostTrayIcon&) = delete;

  [[nodiscard]] platform::ui::WindowHandle Handle() const { return handle_; }
  [[nodiscard]] bool CanWait() const { return item_ || xembed_; }

  void SetIcon(const IconImage& icon) override {
    ForEach([&](TrayIcon& each) { each.SetIcon(icon); });
  }
  void SetTooltip(const std::string& text) override {
    ForEach([&](TrayIcon& each) { each.SetTooltip(text); });
  }
  void SetMenu(const Menu& menu) override {
    ForEach([&](TrayIcon& each) { each.SetMenu(menu); });
  }
  void PopupMenu(const Menu& menu) override {
    if (taken_ != nullptr) taken_->PopupMenu(menu);
  }
  const char* Kind() const override { return taken_ != nullptr ? taken_->Kind() : "none yet"; }
  bool Waiting() const override { return taken_ == nullptr || taken_->Waiting(); }
  std::string Awaits() const override {
    if (taken_ != nullptr) return taken_->Awaits();
    if (item_ && xembed_) return "a panel's StatusNotifierWatcher or a system tray";
    return item_ ? "a panel's StatusNotifierWatcher" : "a system tray";
  }

  std::intptr_t WindowProc(std::uint32_t message, std::uintptr_t, std::intptr_t) override {
    if (message == kItemTaken && taken_ == nullptr && item_ && !item_->Waiting()) Take(item_);
    return 0;
  }

 private:
  // The first host to take its icon keeps it; the other icon goes.
  void Take(std::unique_ptr<TrayIcon>& chosen) {
    if (taken_ != nullptr) return;
    taken_ = chosen.get();
    // No icon goes from inside its own callback: the XEmbed icon, whose
    // signal takes it, only goes when the item is taken (the window's message).
    (&chosen == &item_ ? xembed_ : item_).reset();
  }

  template <typename Action>
  void ForEach(const Action& action) {
    for (auto* icon : {item_.get(), xembed_.get()}) {
      if (icon != nullptr) action(*icon);
    }
  }

  std::unique_ptr<TrayIcon> item_;
  std::unique_ptr<TrayIcon> xembed_;
  TrayIcon* taken_ = nullptr;
  const platform::ui::WindowHandle handle_;
};

}  // namespace

void HostRelay::Tell() const { platform::ui::PostMessage(window_.load(), kItemTaken, 0, 0); }

std::unique_ptr<TrayIcon> WaitForFirstHost(std::unique_ptr<TrayIcon> item, const std::shared_ptr<HostRelay>& relay,
                                           const TrayTarget& target, const IconImage& icon,
                                           const std::string& tooltip, const Menu& menu) {
  auto waiting = std::make_unique<FirstHostTrayIcon>(std::move(item), target, icon, tooltip);
  if (!waiting->CanWait()) return nullptr;
  waiting->SetMenu(menu);
  relay->SendTo(waiting->Handle());
  // Taken between its start and now: no message told it.
  platform::ui::PostMessage(waiting->Handle(), kItemTaken, 0, 0);
  return waiting;
}

}  // namespace platform::tray
