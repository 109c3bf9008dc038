#include "service/engine/connection/openvpn_command_line.h"

#include "kzr/base/win32_error.h"
#include "platform/os/unique_fd.h"
#include "platform/os/utf8.h"
#include "service/engine/backend/backend_text.h"
#include "service/engine/common/text_conversion.h"
#include "service/engine/common/vpn_exception.h"
#include "service/engine/setup/openvpn_config_ciphers.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace Veilpath {
namespace {

namespace win32 = kzr::win32;

[[noreturn]] void Refuse(const std::wstring& message) {
  throw VpnException(static_cast<std::int32_t>(win32::kInvalidData), message);
}

class Builder {
 public:
  void Word(std::wstring_view word) {
    text_ += L' ';
    text_ += word;
    arguments_.push_back(platform::os::Utf8FromWide(word));
  }
  void Path(const std::wstring& path) {
    if (path.find(L'"') != std::wstring::npos) Refuse(L"OpenVPN file path refused, it holds a double quote: ");
    text_ += L" \"" + path + L"\"";
    arguments_.push_back(platform::os::Utf8FromWide(path));
  }
  OpenVpnCommandLine Take() { return {std::move(text_), std::move(arguments_)}; }

 private:
  std::wstring text_;
  std::vector<std::string> arguments_;
};

bool IsCipherCharacter(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') || c == L'-' || c == L'_';
}

}  // namespace

bool IsCipherName(std::wstring_view cipher) {
  // OpenVPN reads a word that starts with "--" as the next option.
  if (cipher.empty() || cipher.size() > kMaxCipherBytes || cipher.front() == L'-') return false;
  for (const wchar_t c : cipher) {
    if (!IsCipherCharacter(c)) return false;
  }
  // As a configuration's cipher, none turns encryption off: OpenVPN only warns.
  return !NamesNoCipher(platform::os::Utf8FromWide(cipher));
}

OpenVpnCommandLine BuildOpenVpnCommandLine(const OpenVpnCommandLineInput& input) {
  // Both come from the back end and each must stay one argument.
  if (!input.server.Ports.empty() && !IsValidHostName(input.server.HostName)) {
    Refuse(L"server host name refused: " + CleanBackendText(input.server.HostName));
  }
  if (!IsCipherName(input.cipher)) Refuse(L"cipher name refused: " + CleanBackendText(input.cipher));

  Builder line;
  line.Word(L"--config");
  line.Path(input.config_file);
  for (const ServerPort& endpoint : input.server.Ports) {
    if (!IsValidPort(endpoint.Port)) Refuse(L"server port refused: " + std::to_wstring(endpoint.Port));
    line.Word(L"--remote");
    line.Word(input.server.HostName);
    line.Word(std::to_wstring(endpoint.Port));
    line.Word(endpoint.Tcp ? L"tcp" : L"udp");
  }
  line.Word(L"--service");
  line.Word(kOpenVpnShutdownEventName);
  line.Word(L"0");
  line.Word(L"--auth-user-pass");
  line.Path(input.files_folder + L"auth");
  line.Word(L"--ca");
  line.Path(input.files_folder + L"ca.crt.pem");
  line.Word(L"--cert");
  line.Path(input.files_folder + L"crt.pem");
  line.Word(L"--key");
  line.Path(input.files_folder + L"prv.pem");
  line.Word(L"--cipher");
  line.Word(input.cipher);
  line.Word(L"--suppress-timestamps");
  if (input.block_outside_dns) line.Word(L"--block-outside-dns");
  if (input.verbose) {
    line.Word(L"--verb");
    line.Word(L"5");
  }
  return line.Take();
}

std::wstring ReadCipherFile(const std::wstring& path) {
  const platform::os::UniqueFd file(
      ::open(platform::os::PathFromWide(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!file) {
    throw VpnException(static_cast<std::int32_t>(kzr::win32::FromErrno(errno)), L"CreateFile cipher file returned: ");
  }
  std::array<char, kMaxCipherBytes> buffer{};
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const auto count = ::read(file.get(), buffer.data() + filled, buffer.size() - filled);
    if (count == 0) break;
    if (count < 0) {
      if (errno == EINTR) continue;
      throw VpnException(static_cast<std::int32_t>(kzr::win32::FromErrno(errno)), L"ReadFile failed: ");
    }
    filled += static_cast<std::size_t>(count);
  }
  std::string_view bytes(buffer.data(), filled);
  if (const auto zero = bytes.find('\0'); zero != std::string_view::npos) bytes = bytes.substr(0, zero);
  return WidenBytes(bytes);
}

}  // namespace Veilpath
