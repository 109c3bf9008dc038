// Toaster events as the service sends them: any kind, any text (the text a
// name of a WiFi network anyone nearby picks). The text reaches a toaster
// only as its "wifiSSID" parameter, never as its markup or address (its
// one other use: whether it is "1", the offer flag).
#include "client/app/toasters/toaster_decisions.h"
#include "fuzz/fuzz_input.h"
#include "platform/os/utf8.h"

#include <cstdlib>
#include <map>

namespace {

class FuzzedClient final : public ToasterServices {
 public:
  explicit FuzzedClient(KWToasterManager& manager) : manager_(manager) {}
  std::wstring ReadUserSetting(const std::wstring&, const std::wstring& key, const std::wstring& fallback) override {
    return key == L"PopupDurationBlue" ? duration : fallback;
  }
  void WriteUserSetting(const std::wstring&, const std::wstring&, const std::wstring&) override {}
  std::uint32_t OemBuildKind() override { return oem; }
  bool GetHtmlFragment(const std::wstring& id, std::wstring& text) override {
    text = L"<p id='" + id + L"'>%s</p>";
    return true;
  }
  bool FullScreenWindowInFront() override { return false; }
  KWToasterManager& ToasterManager() override { return manager_; }
  std::wstring OfferQuery(bool offer) override { return offer ? L"&p_wdef=1" : L"&p_wdef=0"; }
  std::optional<std::wstring> BuildRemoteContentUrl(const std::wstring& extra, std::int32_t code) override {
    built_url = L"https://messaging.example/api/?p_elm=" + std::to_wstring(code) + extra;
    return built_url;
  }
  std::wstring duration;
  std::wstring built_url;  // from the element code and the offer flag alone
  std::uint32_t oem = 3;

 private:
  KWToasterManager& manager_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Veilpath::fuzzing::FuzzInput input(data, size);
  const auto kind = static_cast<std::int32_t>(static_cast<std::int8_t>(input.Byte()));
  // Without idle time the time is never good: remote toasters wait in the list.
  KWToasterManager manager(ToasterPacing{});
  FuzzedClient client(manager);
  client.oem = input.Byte() % 10;
  client.duration = platform::os::WideFromUtf8(input.Field());
  const std::wstring text = platform::os::WideFromUtf8(input.Rest());
  ChooseToaster(kind, text, client);
  for (std::size_t i = 0; i < manager.DeferredCount(); ++i) {
    const QvPopupMessageParams& message = *manager.Deferred(i);
    if (!message.text.empty() || message.named_params.at(L"wifiSSID") != text) std::abort();
    if (message.url != client.built_url) std::abort();
  }
  if (!manager.Popups().empty()) std::abort();  // no window without an application
  return 0;
}
