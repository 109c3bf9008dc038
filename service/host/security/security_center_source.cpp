/*
 * Reports the Security Center as absent: no connection succeeds, and one source without state
 * serves every caller of DefaultSecurityCenter.
 */
#include "service/host/security/security_center_source.h"

namespace Veilpath {

std::int32_t LinuxSecurityCenter::Connect(std::wstring_view,
                                          std::unique_ptr<const SecurityCenterNamespace>& out) const {
  // Releases a namespace the caller's pointer may still hold from an earlier call.
  out.reset();
  return kInvalidNamespace;
}

bool LinuxSecurityCenter::ServiceRunning() const { return false; }

const SecurityCenterSource& DefaultSecurityCenter() {
  static const LinuxSecurityCenter source;
  return source;
}

}  // namespace Veilpath
