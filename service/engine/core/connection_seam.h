#pragma once

#include "platform/os/thread.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Veilpath {

// Why a connection is being ended (the connection object's StopReason).
namespace StopReason {
inline constexpr std::uint32_t kNone = 0;
inline constexpr std::uint32_t kEngine = 1;  // the engine itself asked the connection to end
inline constexpr std::uint32_t kServiceStopping = 2;
}  // namespace StopReason

// The OpenVPN credentials the back end hands out with its configuration:
// raw bytes, secrets among them, never logged.
struct OpenVpnCredentials {
  std::string UserName;
  std::string Password;
  std::string CaCertificate;  // PEM text
  std::string Certificate;    // PEM text
  std::string PrivateKey;     // PEM text
  std::string Cipher;

  bool operator==(const OpenVpnCredentials&) const = default;
};

// What the engine core needs of its connection object (the one connection,
// its OpenVPN process and the threads that serve it). Created by the engine
// at start and destroyed with the engine; its threads must hold the engine
// (VeilpathEngine::shared_from_this) while they run. The engine never calls
// these while it holds StatusMutex, so they may take it.
class IOpenVpnStackProvider {
 public:
  virtual ~IOpenVpnStackProvider() = default;

  // true when the connection thread was started; id 0 = optimal location.
  virtual bool BeginConnectToServer(std::int32_t server_id) = 0;
  // false only when OpenVPN could not be told to end.
  virtual bool BeginDisconnectFromServer() = 0;

  // Replaces the stored credentials under CredentialsMutex (the back-end
  // client's getConfig).
  virtual void StoreCredentials(OpenVpnCredentials credentials) = 0;

  virtual void SetStopReason(std::uint32_t reason) = 0;
  // 1: the auto-connect decision (or a retry) started the connection.
  virtual void SetAutoConnectMark(std::uint32_t mark) = 0;
  // The next connection attempt uses the dynamic method.
  [[nodiscard]] virtual bool RetryWithDynamicMethod() const = 0;

  // Puts back the two DNS-client policy values saved before OpenVPN started
  // and forgets them.
  virtual void RestoreSavedDnsPolicy() = 0;
  // Frees the one connection slot.
  virtual void ReleaseConnectionSlot() = 0;
  // Closes the reader, connection and info thread handles, the pipe and its
  // read event.
  virtual void CloseConnectionHandles() = 0;
  // 0, or the error of a failed termination.
  virtual std::uint32_t terminateOpenVpnProcess() = 0;

  // The threads Shutdown waits for; null when none.
  [[nodiscard]] virtual std::shared_ptr<platform::os::Thread> ReaderThread() const = 0;
  [[nodiscard]] virtual std::shared_ptr<platform::os::Thread> ConnectionThread() const = 0;
  [[nodiscard]] virtual std::shared_ptr<platform::os::Thread> InfoThread() const = 0;
};

}  // namespace Veilpath
