#pragma once

#include "client/app/toasters/kw_toaster_manager.h"
#include "client/app/toasters/toaster_choice.h"

#include <cstdint>
#include <optional>
#include <string>

// What the tray's toaster decisions need of the client. The client core
// supplies it; the parts of later issues answer "nothing" until they come.
class ToasterServices : public ToasterSettings {
 public:
  // A pool fragment's text; false when the pool has none of that id.
  virtual bool GetHtmlFragment(const std::wstring& id, std::wstring& text) = 0;
  // FindFullScreenWindow found a window.
  virtual bool FullScreenWindowInFront() = 0;
  virtual KWToasterManager& ToasterManager() = 0;

  // The offer query of the messaging URL (remote-content requests).
  virtual std::wstring OfferQuery(bool offer);
  // The messaging URL for an element code; nothing: no remote content shows.
  virtual std::optional<std::wstring> BuildRemoteContentUrl(const std::wstring& extra_query, std::int32_t element_code);
  // The modal remote-content dialog (with auto-close: the one that closes after 30 s).
  virtual void ShowRemoteContentDialog(const std::wstring& url, bool auto_close);
  // The analytics error event with the error's number.
  virtual void SendAnalyticsErrorEvent(std::int32_t error);
};

// A toaster event (WM_KW_TOASTER_EVENT, WM_KW_UPDATE_AVAILABLE): the toaster
// its kind calls for, unless the user opted out or a full-screen window is in
// front. An event's text reaches a remote toaster as its "wifiSSID"
// parameter, as text, and goes nowhere else.
void ChooseToaster(std::int32_t kind, const std::optional<std::wstring>& text, ToasterServices& services);

// The update the offer toaster (kind 19) offers has ended, whatever its
// outcome: the offer goes from every toaster that shows it.
void WithdrawUpdateOffer(ToasterServices& services);

// The service's state changed: the toasters it contradicts go. A connected
// toaster once the state is another; a disconnected, reconnecting or
// ask-to-connect toaster once connected.
void WithdrawContradictedToasters(std::int32_t state, ToasterServices& services);
// The service is gone: what a connected toaster says holds no more.
void WithdrawConnectedToasters(ToasterServices& services);

// The error toaster's text for a service error; empty for error 0.
std::wstring ErrorToasterText(std::int32_t error, ToasterServices& services);
void ShowErrorToaster(std::int32_t error, ToasterServices& services);
// WM_KW_ERROR_EVENT after the main window heard of it: the toaster when
// wanted (wParam 0), the analytics event for every error but 0 and 3.
void OnErrorEventToasters(std::uintptr_t wparam, std::int32_t error, ToasterServices& services);
