#pragma once

#include "platform/tray/tray_icon.h"
#include "platform/ui/timers.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// How the tray icon looks in a service state: the default icon (0, 1, 2, 6
// and unknown states), the connected one (3) or the animation (4, 5), and the
// tooltip's string.
enum class TrayIconKind { kDefault, kConnected, kAnimated };
struct TrayIconLook {
  TrayIconKind kind = TrayIconKind::kDefault;
  std::uint32_t tooltip_id = 1018;
  friend bool operator==(const TrayIconLook&, const TrayIconLook&) = default;
};
TrayIconLook TrayIconLookFor(std::int32_t state);
// The tooltip of a state in the UI language (empty without its string).
std::wstring TrayTooltip(std::int32_t state);

// The animation's timer on the tray window.
inline constexpr std::uintptr_t kAnimationTimer = 10006;
inline constexpr std::chrono::milliseconds kAnimationPeriod{500};
// A tooltip's characters at most.
inline constexpr std::size_t kTooltipLength = 127;

struct TrayIcons {
  platform::tray::IconImage normal;               // 129
  platform::tray::IconImage connected;            // 130
  std::vector<platform::tray::IconImage> frames;  // 131 to 133, in order
};
// The icons from the program's resources ("icons/<id>.png"); one that does
// not load stays empty (a frame is left out).
TrayIcons LoadTrayIcons();

// The tray window's icon in the notification area: it follows the service
// state with its icon, tooltip and animation, and offers the menu. GTK
// thread only.
class TrayIconController {
 public:
  using Adder = std::function<std::unique_ptr<platform::tray::TrayIcon>(
      const platform::tray::TrayTarget&, const platform::tray::IconImage&, const std::string&,
      const platform::tray::Menu&)>;

  // Clicks reach the tray window as notify_message (wParam the icon id 139).
  TrayIconController(platform::ui::WindowHandle tray_window, std::uint32_t notify_message, platform::ui::Timers& timers,
                     TrayIcons icons, Adder adder = &platform::tray::AddTrayIcon);
  ~TrayIconController();
  TrayIconController(const TrayIconController&) = delete;
  TrayIconController& operator=(const TrayIconController&) = delete;

  // AddTrayIcon: the default icon with the tooltip and the menu; false when
  // no notification area takes it, nor could later (no session bus). An icon
  // waiting for a panel to start is added: the panel shows it once it does.
  bool AddTrayIcon(const std::wstring& tooltip, const platform::tray::Menu& menu);
  // UpdateTrayIcon: the state's icon, animation and tooltip.
  void Update(std::int32_t state);
  // The animation timer's message: the next frame.
  void OnAnimationTick();
  // The menu with its states: hosts that show the menu themselves read it.
  void SetMenu(const platform::tray::Menu& menu);
  // ShowTrayMenu: the menu at the pointer where the program shows it.
  void ShowMenu(const platform::tray::Menu& menu);
  // The icon goes from the notification area.
  void DeleteTrayIcon();

  const std::wstring& Tooltip() const noexcept { return tooltip_; }
  bool Animating() const noexcept { return animating_; }
  bool IconRemoved() const noexcept { return !icon_; }
  // Added, but no notification area has taken it yet.
  bool Waiting() const { return icon_ && icon_->Waiting(); }
  // While it waits, what would take it, in words.
  std::string Awaits() const { return icon_ ? icon_->Awaits() : std::string(); }
  const char* Kind() const { return icon_ ? icon_->Kind() : ""; }

 private:
  void SetTooltip(const std::wstring& tooltip);

  platform::ui::WindowHandle window_;
  std::uint32_t notify_message_;
  platform::ui::Timers& timers_;
  TrayIcons icons_;
  Adder adder_;
  std::unique_ptr<platform::tray::TrayIcon> icon_;
  std::wstring tooltip_;
  std::size_t frame_index_ = 0;
  bool animating_ = false;
};
