/*
 * Sends one GET through platform::http::Perform and judges the network by the first bytes of the
 * body. ConnectivityProbe and IsProbeAnswer both take their length from kProbeAnswer, so the read
 * limit and the comparison stay in step.
 */
#include "service/engine/wifi/connectivity_probe.h"

#include "platform/http/request.h"
#include "service/engine/common/text_conversion.h"

namespace Veilpath {
namespace {

constexpr std::string_view kProbeAnswer = "SSID";

}  // namespace

// substr clamps the length, so an answer shorter than four bytes, even an empty one, simply
// compares unequal: "SSI" fails and "SSID-1" passes.
bool IsProbeAnswer(std::string_view answer) { return answer.substr(0, kProbeAnswer.size()) == kProbeAnswer; }

bool ConnectivityProbe(const ProbeSettings& settings, const std::shared_ptr<platform::os::Event>& cancel) {
  platform::http::Request request;
  request.verb = "GET";
  request.host = to_narrow(settings.Host);
  request.port = settings.Port;
  request.path = "/files/vpn_ssid.txt";
  request.user_agent = "Quorv";
  // No cached answer: a portal or proxy must not hand back an old "SSID".
  request.headers = {"Pragma: no-cache", "Cache-Control: no-cache"};
  request.answer_limit = kProbeAnswer.size();
  request.timeouts = settings.Timeouts;
  request.cancel = cancel;
  const auto result = platform::http::Perform(request);
  return result.ok() && IsProbeAnswer(result.answer);
}

}  // namespace Veilpath
