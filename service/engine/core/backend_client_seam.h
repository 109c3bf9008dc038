#pragma once

#include "service/engine/core/environment_seam.h"

#include <cstdint>
#include <string>

namespace Veilpath {

// Why getStatus asks the back end (the request type it sends follows it).
enum class StatusRequestKind : std::int32_t {
  kAfterFailure = 1,  // a connection failed
  kAfterConnect = 2,  // a connection came up
};

// The engine's one caller of the product back end. Each request returns one
// result code (ResultCode) and never throws. Constructed by the engine at
// start (the construction writes the operating-system line to the log) and
// destroyed with the engine.
class IBackendClient {
 public:
  virtual ~IBackendClient() = default;

  virtual ClientIdentityRecord GetIdentity() = 0;
  virtual std::uint32_t getInitializationInfo() = 0;
  virtual std::uint32_t getSettings() = 0;
  // kCredentialsReceived when credentials came with the answer.
  virtual std::uint32_t getConfig() = 0;
  virtual std::uint32_t getStatus(StatusRequestKind kind) = 0;
  virtual std::wstring GetBackendHost() = 0;

  // The status text of the last answer that carried one.
  virtual std::string StatusText() = 0;
  // Forgets the cached initialisation request: the next one is built anew.
  virtual void ClearCachedRequest() = 0;
};

}  // namespace Veilpath
