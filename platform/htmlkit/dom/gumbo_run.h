#pragma once

#include <gumbo.h>

#include <csetjmp>
#include <cstddef>
#include <string_view>
#include <unordered_set>

namespace platform::htmlkit::detail {

// One gumbo parse under a budget of allocated bytes. gumbo builds its whole
// tree before it returns, and the tree builder's reconstruction of formatting
// elements can turn a few kilobytes of markup into gigabytes, so the bound
// has to hold while it runs: the allocation that would pass the budget ends
// the parse. Every block of the parse is freed when the run goes (gumbo's own
// destroy recurses once per nesting level, a stack overflow on deep markup).
class GumboRun {
 public:
  explicit GumboRun(std::size_t budget) : budget_(budget) {}
  GumboRun(const GumboRun&) = delete;
  GumboRun& operator=(const GumboRun&) = delete;
  ~GumboRun();

  // The tree, valid while the run lives; null when the parse went over the
  // budget. One parse per run.
  const GumboOutput* Parse(std::string_view source, GumboTag context);

 private:
  static void* Allocate(void* self, std::size_t size);
  static void Free(void* self, void* block);

  std::size_t budget_;
  std::size_t allocated_ = 0;
  std::unordered_set<void*> blocks_;
  std::jmp_buf over_budget_{};
};

}  // namespace platform::htmlkit::detail
