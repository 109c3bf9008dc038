/*
 * Maps a service state to an icon, a tooltip and perhaps an animation, and applies them to the
 * icon in the notification area. TrayIconLookFor holds the mapping that both Update and
 * TrayTooltip use, so picture and text agree. Update starts or stops the timer, whose ticks reach
 * OnAnimationTick through the tray window. While there is no icon, the tooltip and the animation
 * state are still tracked.
 */
#include "client/app/tray_icon/tray_icon_controller.h"

#include "client/app/tray_icon/tray_menu.h"
#include "client/ui_lib/localisation.h"
#include "client/ui_lib/res_loader.h"
#include "client/ui_lib/ui_language.h"
#include "platform/os/utf8.h"

#include <utility>

namespace {

constexpr char kIconId[] = "VeilpathTrayIcon";

platform::tray::IconImage LoadIcon(int id) {
  const ResLoader loader(L"res:icons/" + std::to_wstring(id) + L".png", 1);
  if (!loader.Found()) return {};
  const std::string_view bytes = loader.Text();
  return platform::tray::IconFromPng({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})
      .value_or(platform::tray::IconImage{});
}

}  // namespace

TrayIconLook TrayIconLookFor(std::int32_t state) {
  switch (state) {
    case 3: return {TrayIconKind::kConnected, 1017};
    case 4: return {TrayIconKind::kAnimated, 1019};
    case 5: return {TrayIconKind::kAnimated, 1020};
    default: return {TrayIconKind::kDefault, 1018};
  }
}

std::wstring TrayTooltip(std::int32_t state) {
  return LookupString(std::to_wstring(TrayIconLookFor(state).tooltip_id), kTooltipLength + 1, UiLanguage)
      .value_or(std::wstring());
}

TrayIcons LoadTrayIcons() {
  TrayIcons icons{LoadIcon(129), LoadIcon(130), {}};
  for (const int frame : {131, 132, 133}) {
    // Width 0 marks an icon that did not load, so frames may hold fewer than three pictures, or
    // none.
    if (auto icon = LoadIcon(frame); icon.width > 0) icons.frames.push_back(std::move(icon));
  }
  return icons;
}

TrayIconController::TrayIconController(platform::ui::WindowHandle tray_window, std::uint32_t notify_message,
                                       platform::ui::Timers& timers, TrayIcons icons, Adder adder)
    : window_(tray_window),
      notify_message_(notify_message),
      timers_(timers),
      icons_(std::move(icons)),
      adder_(std::move(adder)) {}

TrayIconController::~TrayIconController() { DeleteTrayIcon(); }

void TrayIconController::SetTooltip(const std::wstring& tooltip) {
  // Cut before the conversion, so the limit counts wide characters and not UTF-8 bytes.
  tooltip_ = tooltip.substr(0, kTooltipLength);
  if (icon_) icon_->SetTooltip(platform::os::Utf8FromWide(tooltip_));
}

bool TrayIconController::AddTrayIcon(const std::wstring& tooltip, const platform::tray::Menu& menu) {
  tooltip_ = tooltip.substr(0, kTooltipLength);
  const platform::tray::TrayTarget target{kIconId, window_, notify_message_, kTrayIconId};
  icon_ = adder_(target, icons_.normal, platform::os::Utf8FromWide(tooltip_), menu);
  return icon_ != nullptr;
}

void TrayIconController::Update(std::int32_t state) {
  const TrayIconLook look = TrayIconLookFor(state);
  const platform::tray::IconImage* icon = &icons_.normal;
  if (look.kind == TrayIconKind::kAnimated) {
    frame_index_ = 0;
    // Without frames the normal icon stands in for the animation.
    if (!icons_.frames.empty()) icon = &icons_.frames.front();
    // Going from state 4 to 5 starts again at the first frame but leaves the running timer alone.
    if (!animating_) timers_.SetTimer(window_, kAnimationTimer, kAnimationPeriod);
    animating_ = true;
  } else {
    if (look.kind == TrayIconKind::kConnected) icon = &icons_.connected;
    timers_.KillTimer(window_, kAnimationTimer);
    animating_ = false;
  }
  if (icon_) icon_->SetIcon(*icon);
  SetTooltip(TrayTooltip(state));
}

void TrayIconController::OnAnimationTick() {
  if (icons_.frames.empty()) return;
  // With three frames the index runs 0, 1, 2, 0; the check above keeps the divisor from being 0.
  frame_index_ = (frame_index_ + 1) % icons_.frames.size();
  if (icon_) icon_->SetIcon(icons_.frames[frame_index_]);
}

void TrayIconController::SetMenu(const platform::tray::Menu& menu) {
  if (icon_) icon_->SetMenu(menu);
}

void TrayIconController::ShowMenu(const platform::tray::Menu& menu) {
  if (icon_) icon_->PopupMenu(menu);
}

void TrayIconController::DeleteTrayIcon() {
  // The timer goes with the icon. The destructor relies on this too, so the window is not left
  // with an animation timer.
  timers_.KillTimer(window_, kAnimationTimer);
  animating_ = false;
  icon_.reset();
}
