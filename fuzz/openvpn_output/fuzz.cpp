// OpenVPN's output as the reader hands it over: the first byte sets the size
// of the reads, the rest is the output. Every handled line is whole and
// without its line feed, the text waiting for a line feed stays bounded, and
// a stopping line ends the handling at once.
#include "service/engine/connection/openvpn_output.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using namespace Veilpath;

class CheckingActions final : public OpenVpnOutputActions {
 public:
  void LogOpenVpnLine(std::wstring_view line) override {
    if (stopped || line.find(L'\n') != std::wstring_view::npos || line.empty()) std::abort();
  }
  void RecordFailure(std::uint32_t code, bool /*now*/) override {
    if (code != kFailureNoDataRecord && code != kFailureHostNotFound && code != kFailureAuthRefused) std::abort();
  }
  [[nodiscard]] bool ReconnectPending() const override { return reconnect_pending; }
  void SetReconnectPending(bool pending) override { reconnect_pending = pending; }
  void OnNoTapAdapter() override {}
  void SetConnectedAddress(const std::wstring& address) override {
    if (address.find(L']') != std::wstring::npos) std::abort();
  }
  void SetRetryWithDynamicMethod() override {}
  void StopConnection() override {
    if (stopped) std::abort();
    stopped = true;
  }
  void OnTunnelUp() override { reconnect_pending = true; }
  void OnReconnecting() override {}

  bool reconnect_pending = false;
  bool stopped = false;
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
