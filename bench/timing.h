#pragma once

#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

// Timing helpers every bench shares: medians of wall-clock milliseconds.
namespace Veilpath::bench {

inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

inline double TimeMs(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The median of `runs` timings of `work`.
inline double MedianMs(int runs, const std::function<void(int run)>& work) {
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) times.push_back(TimeMs([&] { work(run); }));
  return Median(std::move(times));
}

}  // namespace Veilpath::bench
