#pragma once

#include "client/ui_lib/modal_of_one_kind.h"
#include "platform/tray/menu.h"

#include <cstdint>
#include <optional>

// The tray window's commands (WM_COMMAND ids) and its menu (resource 139).
inline constexpr std::uint32_t kTrayOpen = 135;
inline constexpr std::uint32_t kTrayConnect = 136;
inline constexpr std::uint32_t kTrayDisconnect = 137;
inline constexpr std::uint32_t kTrayExit = 138;
inline constexpr std::uint32_t kTrayAbout = 140;
inline constexpr std::uint32_t kTrayGettingStarted = 141;
inline constexpr std::uint32_t kTrayIconId = 139;

// LoadTrayMenu: Open, Connect, Disconnect, Getting started, About, Exit (with
// separators) labelled by their strings in the language when it has them,
// else in English; nothing when neither has them.
std::optional<platform::tray::Menu> LoadTrayMenu(std::uint16_t language);

// What UpdateTrayMenu reads.
struct TrayMenuFacts {
  std::int32_t update_phase = 0;  // 1 and 2: an update is downloading or installing
  bool linked = false;            // ServiceLinkState is 1
  // The service's status call: its result (0 success) and the state it gave.
  std::uint32_t status_result = 0;
  std::int32_t state = 0;
};

// Connect and Disconnect as the service allows them: both grayed during an
// update, without link or when the status cannot be read; Disconnect while
// connected or connecting; Connect in every other state but initializing and
// error.
void UpdateTrayMenu(platform::tray::Menu& menu, const TrayMenuFacts& facts);

// Command 140: the about page in a modal frameless dialog without owner, one
// at a time: asked for while it is open, the open one comes to the front.
inline constexpr std::uint32_t kAboutDialogOptions = 129;
class AboutDialog {
 public:
  AboutDialog() = default;
  AboutDialog(const AboutDialog&) = delete;
  AboutDialog& operator=(const AboutDialog&) = delete;

  void Show();

 private:
  ModalOfOneKind kind_;
};
