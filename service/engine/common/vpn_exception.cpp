/*
 * Builds a failure's text and logs it while the exception is constructed; code 5 with the message
 * "failed: " reads "failed: 5".
 */
#include "service/engine/common/vpn_exception.h"

#include "service/engine/common/log_line.h"
#include "service/engine/common/text_conversion.h"

#include <utility>

namespace Veilpath {

// The narrow form is made from the member, as the parameter is already moved from; Message must
// stay declared before narrow_message_.
VpnException::VpnException(std::int32_t code, std::wstring message)
    : Code(code), Message(std::move(message)), narrow_message_(to_narrow(Message)) {
  LogText(Text());
}

std::wstring VpnException::Text() const { return Code == 0 ? Message : Message + std::to_wstring(Code); }

void VpnException::PrintException(std::wostream& stream) const { stream << Text() << std::endl; }

}  // namespace Veilpath
