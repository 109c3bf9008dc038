#include "platform/htmlkit/dom/gumbo_run.h"

#include <cstdlib>

namespace platform::htmlkit::detail {

GumboRun::~GumboRun() {
  for (void* block : blocks_) std::free(block);
}

const GumboOutput* GumboRun::Parse(std::string_view source, GumboTag context) {
  GumboOptions options = kGumboDefaultOptions;
  options.allocator = &GumboRun::Allocate;
  options.deallocator = &GumboRun::Free;
  options.userdata = this;
  options.max_errors = 0;
  options.fragment_context = context;
  // gumbo is C: between here and Allocate no frame has anything to destroy,
  // and every block it took is in blocks_, so leaving it by longjmp is clean.
  if (setjmp(over_budget_) != 0) return nullptr;
  return gumbo_parse_with_options(&options, source.data(), source.size());
}

void* GumboRun::Allocate(void* self, std::size_t size) {
  auto& run = *static_cast<GumboRun*>(self);
  run.allocated_ += size;
  if (run.allocated_ > run.budget_) std::longjmp(run.over_budget_, 1);
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) std::abort();  // gumbo cannot recover from a failed allocation
  run.blocks_.insert(block);
  return block;
}

void GumboRun::Free(void* self, void* block) {
  if (block == nullptr) return;
  static_cast<GumboRun*>(self)->blocks_.erase(block);
  std::free(block);
}

}  // namespace platform::htmlkit::detail
