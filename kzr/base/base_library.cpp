/*
 * Keeps a process-wide count of initialisations under one mutex; cmnbInit raises it, cmnbFree
 * lowers it, and BaseLibraryReady reports whether it is above zero.
 */
#include "kzr/base/base_library.h"

#include <openssl/crypto.h>

#include <mutex>

namespace kzr::base {
namespace {

std::mutex& InitMutex() {
  static std::mutex mutex;
  return mutex;
}

int& InitCount() {
  static int count = 0;
  return count;
}

}  // namespace

int kzrcmnbsDllMain(std::uint32_t reason, std::uintptr_t, std::uintptr_t, std::uintptr_t) {
  return reason == kProcessAttach || reason == kProcessDetach ? 0 : 1;
}

int cmnbInit(std::uint32_t) {
  const std::lock_guard lock(InitMutex());
  // The digests and signature checks need OpenSSL's tables loaded once.
  if (InitCount() == 0 && OPENSSL_init_crypto(0, nullptr) != 1) return 1;
  // Counted after OpenSSL has succeeded, so a failed init needs no matching free.
  ++InitCount();
  return 0;
}

int cmnbFree(std::uint32_t) {
  const std::lock_guard lock(InitMutex());
  // An unmatched free is refused; a negative count would make the next init skip OpenSSL's setup.
  if (InitCount() == 0) return 1;
  --InitCount();
  return 0;
}

bool BaseLibraryReady() {
  const std::lock_guard lock(InitMutex());
  return InitCount() > 0;
}

}  // namespace kzr::base
