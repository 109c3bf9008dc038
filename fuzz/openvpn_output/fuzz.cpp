// OpenVPN's output as the reader hands it over: the first byte sets the size
// of the reads, the rest is the output. Every handled line is whole and
// without its line feed, the text waiting for a line feed stays bounded, a
// stopping line ends the handling at once, and a line that carries outside
// text (a certificate's subject in a VERIFY line, a pushed option) does
// nothing, whatever that text says.
#include "service/engine/connection/openvpn_output.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace Veilpath;

// The beginnings of OpenVPN's lines that go on with text from outside.
constexpr std::wstring_view kOutsideTextLines[] = {L"VERIFY ", L"PUSH: Received control message: "};

bool CarriesOutsideText(std::wstring_view line) {
  // After the packet marks of --verb 5.
  const auto message = line.find_first_not_of(L"RWrw");
  if (message == std::wstring_view::npos) return false;
  line.remove_prefix(message);
  for (const auto start : kOutsideTextLines) {
    if (line.starts_with(start)) return true;
  }
  return false;
}

class CheckingActions final : public OpenVpnOutputActions {
 public:
  void LogOpenVpnLine(std::wstring_view line) override {
    if (stopped || line.find(L'\n') != std::wstring_view::npos || line.empty()) std::abort();
    outside_text = CarriesOutsideText(line);
  }
  void RecordFailure(std::uint32_t code, bool /*now*/) override {
    Acted();
    if (code != kFailureNoDataRecord && code != kFailureHostNotFound && code != kFailureAuthRefused) std::abort();
  }
  [[nodiscard]] bool ReconnectPending() const override { return reconnect_pending; }
  void SetReconnectPending(bool pending) override {
    Acted();
    reconnect_pending = pending;
  }
  void OnNoTapAdapter() override { Acted(); }
  void SetConnectedAddress(const std::wstring& address) override {
    Acted();
    if (PeerAddressOf(L"[AF_INET]" + address + L":1") != address &&
        PeerAddressOf(L"[AF_INET6]" + address + L":1") != address) {
      std::abort();
    }
  }
  void SetRetryWithDynamicMethod() override { Acted(); }
  void StopConnection() override {
    Acted();
    if (stopped) std::abort();
    stopped = true;
  }
  void OnTunnelUp() override {
    Acted();
    reconnect_pending = true;
  }
  void OnReconnecting() override { Acted(); }

  bool reconnect_pending = false;
  bool stopped = false;

 private:
  void Acted() const {
    if (outside_text) std::abort();
  }
  bool outside_text = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t read_size = 1 + data[0] % 64;
  const std::string_view output(reinterpret_cast<const char*>(data + 1), size - 1);
  CheckingActions actions;
  std::wstring pending;
  for (std::size_t start = 0; start < output.size(); start += read_size) {
    const bool keep = HandleOpenVpnOutput(output.substr(start, read_size), pending, actions);
    if (keep == actions.stopped) std::abort();
    if (!keep) break;
    if (pending.find(L'\n') != std::wstring::npos || pending.size() > kMaxPendingOutput) std::abort();
  }
  return 0;
}
