#pragma once

#include <string>
#include <string_view>

namespace Veilpath {

// A network name's bytes as text. The system's code page is UTF-8; bytes that
// are not valid UTF-8 fail the conversion, which gives an empty SSID (a name
// that no ConnectOnSSID list holds).
std::wstring SsidText(std::string_view bytes);

}  // namespace Veilpath
