/*
 * Bridges a plain thread procedure to the virtual Run: BeginThread passes the object itself, and
 * ThreadEntry casts it back and turns an escaped exception into an exit code. The object must
 * therefore outlive its thread.
 */
#include "service/host/worker/kzr_thread.h"

#include "service/engine/common/thread_naming.h"

namespace kzr::threading {

std::uint32_t thread::ThreadEntry(void* object) {
  auto& self = *static_cast<thread*>(object);
  Veilpath::NameThreadForDebugger(Veilpath::kCurrentThread, self.name_);
  try {
    return self.Run();
  } catch (...) {
    return kUnhandledExceptionExitCode;
  }
}

int thread::BeginThread() {
  const int result = kzr::base::dep_osBeginThread(&thread::ThreadEntry, this, 0, handle_);
  if (result == 0) id_ = handle_->id();
  return result;
}

void thread::Join(platform::os::Clock& clock) {
  if (!handle_) return;
  kzr::base::dep_osWaitForThread(handle_, kzr::base::kWaitInfinite, clock);
  handle_.reset();
}

}  // namespace kzr::threading
