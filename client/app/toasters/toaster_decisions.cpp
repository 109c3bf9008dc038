/*
 * Carries out the choices of the decision table and takes back toasters that a later event has
 * made untrue. ChooseToaster turns an event into a local toaster, a paced remote one or a dialog,
 * and the error functions build local toasters from an error number. All of them reach the outside
 * through ToasterServices, which supplies settings, fragments, the full-screen test and the
 * toaster manager. Withdrawal relies on LocalMessage putting the fragment's text unchanged into
 * the message, because that text is what it compares.
 */
#include "client/app/toasters/toaster_decisions.h"

#include "client/app/shared/vpn_codes.h"
#include "client/app/toasters/toaster_kinds.h"
#include "client/ui_lib/localisation.h"
#include "client/ui_lib/qv_htm_popup_with_child_frame.h"
#include "client/ui_lib/ui_language.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kTextCapacity = 4096;
// The number the failed update download reports in string 1022.
constexpr wchar_t kUpdateFailureCode[] = L"110";

std::wstring Text(std::uint32_t id) {
  // A string that is not found becomes empty text, so callers need no error path.
  return LookupString(std::to_wstring(id), kTextCapacity, UiLanguage).value_or(std::wstring());
}

// The first placeholder replaced, every other character (a '%' above all)
// kept as it is: the text is no format.
std::wstring ReplaceFirst(std::wstring text, std::wstring_view placeholder, const std::wstring& value) {
  // Without the placeholder the text comes back unchanged.
  if (const auto at = text.find(placeholder); at != std::wstring::npos) text.replace(at, placeholder.size(), value);
  return text;
}

// The messages of these fragments go from every toaster that shows them.
void WithdrawLocalToasters(std::initializer_list<const wchar_t*> fragments, ToasterServices& services) {
  std::vector<std::wstring> texts;
  for (const wchar_t* id : fragments) {
    // A fragment that cannot be read is left out, so an empty text is never matched by mistake.
    if (std::wstring text; services.GetHtmlFragment(id, text)) texts.push_back(std::move(text));
  }
  if (texts.empty()) return;
  services.ToasterManager().Withdraw([&](const QvPopupMessageParams& message) {
    // A message carries its text and not its fragment's id, so the match is on the whole text. The
    // page test keeps remote toasters out of it.
    return message.page == toaster::kLocalPage && std::find(texts.begin(), texts.end(), message.text) != texts.end();
  });
}

QvPopupMessageParams LocalMessage(std::wstring text, std::uint32_t title_id, std::int32_t type, std::int32_t duration) {
  const std::wstring title = Text(title_id);
  return QvPopupMessageParams(std::move(text), title.c_str(), type, 0, L"", duration, toaster::kLocalPage, L"", 0,
                              nullptr, nullptr);
}

}  // namespace

// With these default bodies no URL is ever built, so ChooseToaster drops remote toasters and
// dialogs before it shows anything.
std::wstring ToasterServices::OfferQuery(bool) { return {}; }
std::optional<std::wstring> ToasterServices::BuildRemoteContentUrl(const std::wstring&, std::int32_t) {
  return std::nullopt;
}
void ToasterServices::ShowRemoteContentDialog(const std::wstring&, bool) {}
void ToasterServices::SendAnalyticsErrorEvent(std::int32_t) {}

void ChooseToaster(std::int32_t kind, const std::optional<std::wstring>& text, ToasterServices& services) {
  const ToasterChoice choice = ChooseToasterKind(kind, services);
  if (const auto* local = std::get_if<LocalToaster>(&choice)) {
    std::wstring fragment;
    services.GetHtmlFragment(local->fragment, fragment);
    // Local toasters go straight to Show and not through ShowOrDefer, so the full-screen test has
    // to be made here.
    if (services.FullScreenWindowInFront()) return;
    services.ToasterManager().Show(LocalMessage(std::move(fragment), local->title_id, local->type, local->duration));
    return;
  }
  // Just the text "1" counts as an offer; a missing text or any other one does not.
  const bool offer = text && *text == L"1";
  if (const auto* remote = std::get_if<RemoteToaster>(&choice)) {
    // OfferQuery is called only for choices that want it; the others pass an empty query.
    const auto url =
        services.BuildRemoteContentUrl(remote->offer_query ? services.OfferQuery(offer) : L"", remote->element_code);
    if (!url) return;
    QvPopupMessageParams message(L"", nullptr, toaster::kTypeRemote, toaster::kRemoteFlags, L"remote", remote->duration,
                                 toaster::kRemotePage, *url, 0, nullptr, GetToasterFactory());
    // The event's text also travels with the message under this name, in addition to its use as
    // the offer flag above.
    if (text) message.named_params[L"wifiSSID"] = *text;
    // A pacing other than 0 makes ShowOrDefer ask whether the time is good; with 0 it would show
    // at once. The false below means that a full-screen window drops the toaster rather than
    // queues it.
    message.pacing = 1;
    services.ToasterManager().ShowOrDefer(message, false);
    return;
  }
  if (const auto* dialog = std::get_if<RemoteDialog>(&choice)) {
    const auto url =
        services.BuildRemoteContentUrl(dialog->offer_query ? services.OfferQuery(offer) : L"", dialog->element_code);
    // A dialog has no queue to wait in, so a full-screen window in front drops it. An empty choice
    // matches none of the three branches and ends here without effect.
    if (url && !services.FullScreenWindowInFront()) services.ShowRemoteContentDialog(*url, dialog->auto_close);
  }
}

void WithdrawUpdateOffer(ToasterServices& services) { WithdrawLocalToasters({toaster::kUpdateFragment}, services); }

void WithdrawContradictedToasters(std::int32_t state, ToasterServices& services) {
  // Once connected, the messages about being disconnected, reconnecting or asked to connect are
  // out of date. Every other state, in-between ones included, takes back the connected messages
  // instead.
  if (state == client_vpn::StateConnected) {
    WithdrawLocalToasters({toaster::kDisconnectedFragment, toaster::kReconnectingFragment, toaster::kAskFragment},
                          services);
  } else {
    WithdrawConnectedToasters(services);
  }
}

void WithdrawConnectedToasters(ToasterServices& services) {
  // Both variants are needed, since ChooseToasterKind may have shown either one.
  WithdrawLocalToasters({toaster::kConnectedFragment, toaster::kConnectedFirstFragment}, services);
}

std::wstring ErrorToasterText(std::int32_t error, ToasterServices& services) {
  switch (error) {
    case 0: return {};
    case 3: return Text(1008);
    case 8: return Text(1009);
    // Plain replacement and not formatting: "failed (%lu), 5% done" becomes "failed (110), 5%
    // done", where a format call would trip over the second '%'.
    case 18: return ReplaceFirst(Text(1022), L"%lu", kUpdateFailureCode);
    case 21: return Text(1025);
    default: {
      std::wstring fragment;
      // Errors without a string of their own share this fragment, with string 1012 put in place of
      // its first "%s".
      services.GetHtmlFragment(L"veilpathtoastererror", fragment);
      return ReplaceFirst(std::move(fragment), L"%s", Text(1012));
    }
  }
}

void ShowErrorToaster(std::int32_t error, ToasterServices& services) {
  if (error == 0) return;
  std::wstring text = ErrorToasterText(error, services);
  // The user's PopupDurationBlue applies to error toasters too, with 30 seconds as the default.
  const std::int32_t duration = PopupDuration(services, L"30");
  if (services.FullScreenWindowInFront()) return;
  services.ToasterManager().Show(LocalMessage(std::move(text), 1013, toaster::kTypeAlert, duration));
}

void OnErrorEventToasters(std::uintptr_t wparam, std::int32_t error, ToasterServices& services) {
  // A wparam other than 0 silences the toaster but not the analytics event below: wparam 1 with
  // error 8 sends the event alone.
  if (wparam == 0) ShowErrorToaster(error, services);
  // Error 3 is shown to the user but not reported, and 0 means no error, so neither is sent.
  if (error != 0 && error != 3) services.SendAnalyticsErrorEvent(error);
}
