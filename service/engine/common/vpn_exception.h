#pragma once

#include <cstdint>
#include <exception>
#include <ostream>
#include <string>

namespace Veilpath {

// The service core's failure. Constructing one writes "<Message><Code>" (the
// code only when not 0) to the service log as one time-stamped line, whatever
// DebugLogging says; copies do not log again.
class VpnException : public std::exception {
 public:
  VpnException(std::int32_t code, std::wstring message);

  // UTF-8 form of Message.
  [[nodiscard]] const char* what() const noexcept override { return narrow_message_.c_str(); }

  // Message, non-zero code and end of line (the engine's threads use wcerr).
  void PrintException(std::wostream& stream) const;

  std::int32_t Code;
  std::wstring Message;

 private:
  // Message and the code when not 0, as the log and PrintException show it.
  [[nodiscard]] std::wstring Text() const;

  std::string narrow_message_;
};

}  // namespace Veilpath
