#pragma once

#include "client/ui_lib/qv_behavior.h"

#include <chrono>
#include <string>

// "accesskeys": keyboard access keys for the buttons of a page. While Alt is
// held every button-like element has a letter or digit in its "accesskey";
// Alt with the key (or the key typed while the keys are shown) clicks it,
// Escape hides them. One instance serves every window of the application
// and attaches to roots only; its three flags are shared. GTK thread only.
class AccessKeysBehavior final : public QvBehavior,
                                 public platform::htmlkit::EventHandler,
                                 public std::enable_shared_from_this<AccessKeysBehavior> {
 public:
  static constexpr std::chrono::milliseconds kBadgeDelay{500};
  static constexpr std::uintptr_t kBadgeTimer = 1;

  AccessKeysBehavior() : QvBehavior("accesskeys") {}

  std::shared_ptr<platform::htmlkit::EventHandler> Attach(const platform::htmlkit::Element&) override {
    return shared_from_this();
  }
  std::uint32_t Subscription() const override;
  void Attached(const platform::htmlkit::Element& self) override;
  bool OnKey(const platform::htmlkit::Element& self, platform::htmlkit::KeyEvent& event) override;
  bool OnTimer(const platform::htmlkit::Element& self, platform::htmlkit::TimerEvent& event) override;

  // Gives every candidate under the root, then under its frames, a key.
  void AssignAccessKeys(const platform::htmlkit::Element& root);
  // Keys as a screen reader first asks: assigned and shown at once.
  void ShowForScreenReader(const platform::htmlkit::Element& root);
  // Hides the keys shown in the window of the root.
  void HideAccessKeys(const platform::htmlkit::Element& root);
  void ResetDisplay(const platform::htmlkit::Element& root) { HideAccessKeys(root); }

  bool Assigned() const noexcept { return assigned_; }
  bool AltRepeat() const noexcept { return alt_repeat_; }
  bool BadgesShown() const noexcept { return badges_shown_; }

 private:
  bool ActivateInWindow(const platform::htmlkit::Element& root, std::uint32_t key);

  bool assigned_ = false;
  bool alt_repeat_ = false;
  bool badges_shown_ = false;
};

// Elements that get no key: progress bars, sliders, drop-down buttons,
// entries of ".list" items and elements marked "no_access_key".
bool IsExcludedFromAccessKeys(const platform::htmlkit::Element& element);
// The element whose text names the candidate, and that text (a string of the
// UI language, else the label's own text); none without a label.
platform::htmlkit::Element GetAccessKeyText(const platform::htmlkit::Element& element, std::wstring& text);
// The label the way an edit box finds it: the cell before its own, else the
// element before it (a control is passed over).
platform::htmlkit::Element NeighbourLabel(const platform::htmlkit::Element& element);
// Clicks the first enabled, visible element under `element` (within its own
// document) whose "accesskey" is the key; true when one was clicked.
bool ActivateAccessKey(const platform::htmlkit::Element& element, std::uint32_t key);
