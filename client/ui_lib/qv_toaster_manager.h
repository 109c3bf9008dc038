#pragma once

#include "client/ui_lib/qv_htm_popup.h"
#include "client/ui_lib/qv_popup_params.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

// The most popups open at once.
inline constexpr std::size_t kMaxOpenPopups = 20;

// The process's toasters: it shows a message in the open popup of its type or
// in a new one, decides where a new one starts and moves the others when one
// grows, shrinks, slides out or goes. The application's GetToasterManager
// answers with it. GTK thread only.
class QvToasterManager {
 public:
  QvToasterManager() = default;
  // Destroys the window of every open popup.
  virtual ~QvToasterManager();
  QvToasterManager(const QvToasterManager&) = delete;
  QvToasterManager& operator=(const QvToasterManager&) = delete;

  // A copy of the message goes to the open popup of its type (types 0 to 12),
  // else to a new popup; with 20 open it is dropped.
  void Show(const QvPopupMessageParams& message);
  // Takes the messages `matches` names back from every open popup; a popup
  // left without any closes.
  void Withdraw(const std::function<bool(const QvPopupMessageParams&)>& matches);
  // The first open popup of the type that is not sliding out; null for none.
  QvHtm_Popup* FindOpenPopup(std::int32_t type) const;
  // How far from the task-bar edge a popup must start to be beyond the others.
  int GetStackingOffset(const QvHtm_Popup& popup) const;
  // The shown popups after `popup` move toward the edge by the amount.
  void ShiftFollowingPopups(const QvHtm_Popup& popup, int amount);
  // The popups after `popup` that slide in aim at the edge by its extent.
  void MoveSlidingTargets(const QvHtm_Popup& popup);
  // ... or by the amount (away from the edge when negative: it grew).
  void MoveSlidingTargets(const QvHtm_Popup& popup, int amount);
  // Below every other open popup that is not closing.
  void SendBehind(QvHtm_Popup& popup);
  // Deletes the popup and closes the gaps on edge 4.
  void RemovePopup(const QvHtm_Popup& popup);
  // On edge 4 every shown popup moves, and every sliding one aims, right
  // above the one before it.
  void RepackFromBottom();

  const std::vector<std::unique_ptr<QvHtm_Popup>>& Popups() const noexcept { return popups_; }

 private:
  int Edge() const;
  // The popups after `popup` in the vector.
  std::vector<QvHtm_Popup*> After(const QvHtm_Popup& popup) const;

  std::vector<std::unique_ptr<QvHtm_Popup>> popups_;  // oldest first
};
