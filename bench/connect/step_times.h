#pragma once

#include "service/engine/connection/connection_config.h"

#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

// When each of the engine's set-up steps ran in one connect: the real steps,
// each wrapped so that it notes its start and end.
namespace Veilpath::bench {

using BenchClock = std::chrono::steady_clock;

struct StepSpan {
  BenchClock::time_point start;
  BenchClock::time_point end;
  double Milliseconds() const { return std::chrono::duration<double, std::milli>(end - start).count(); }
};

class StepTimes {
 public:
  void Add(const std::string& step, StepSpan span) {
    const std::lock_guard lock(mutex_);
    spans_[step].push_back(span);
  }
  // Every span noted since the last call, by step.
  std::map<std::string, std::vector<StepSpan>> Take() {
    const std::lock_guard lock(mutex_);
    return std::exchange(spans_, {});
  }

 private:
  std::mutex mutex_;
  std::map<std::string, std::vector<StepSpan>> spans_;
};

// `step` noting its span under `name` in `times` (which outlives it).
template <typename Result, typename... Arguments>
std::function<Result(Arguments...)> Timed(StepTimes& times, std::string name,
                                          std::function<Result(Arguments...)> step) {
  return [&times, name = std::move(name), step = std::move(step)](Arguments... arguments) -> Result {
    const auto start = BenchClock::now();
    if constexpr (std::is_void_v<Result>) {
      step(arguments...);
      times.Add(name, {start, BenchClock::now()});
    } else {
      Result result = step(arguments...);
      times.Add(name, {start, BenchClock::now()});
      return result;
    }
  };
}

// The step names the figures are made of.
inline constexpr const char* kDriverCheck = "driver check";
inline constexpr const char* kEnableAdapter = "adapter enabled";
inline constexpr const char* kPlanStart = "openvpn start planned";
inline constexpr const char* kSavePolicy = "policy value saved";
inline constexpr const char* kSetPolicy = "policy value set";
inline constexpr const char* kSetDns = "name server set";
inline constexpr const char* kVerifyDns = "name server verified";

// The real set-up steps, those of a connect timed.
inline ConnectionSteps TimedSteps(StepTimes& times) {
  ConnectionSteps steps = RealConnectionSteps();
  steps.GetDriverState = Timed(times, kDriverCheck, std::move(steps.GetDriverState));
  steps.EnableTapAdapter = Timed(times, kEnableAdapter, std::move(steps.EnableTapAdapter));
  steps.PlanOpenVpnStart = Timed(times, kPlanStart, std::move(steps.PlanOpenVpnStart));
  steps.SaveDnsPolicyValue = Timed(times, kSavePolicy, std::move(steps.SaveDnsPolicyValue));
  steps.SetDnsPolicyValue = Timed(times, kSetPolicy, std::move(steps.SetDnsPolicyValue));
  steps.SetTapDns = Timed(times, kSetDns, std::move(steps.SetTapDns));
  steps.VerifyTapDns = Timed(times, kVerifyDns, std::move(steps.VerifyTapDns));
  return steps;
}

}  // namespace Veilpath::bench
