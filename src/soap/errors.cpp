/*
 * Turns a SOAP fault's parts into RemoteError's message, keeping the raw code, string and
 * declared-exception message alongside it.
 */
#include "soap/errors.h"

#include <utility>

namespace vel::soap {

namespace {

// A declared exception with a message wins, then the fault string. For example, code "soap:Server"
// with an empty string and no declared exception gives "SOAP fault soap:Server".
std::string faultText(const std::string& code, const std::string& text, bool declared,
                      const std::string& exceptionMessage) {
    if (declared && !exceptionMessage.empty()) return exceptionMessage;
    if (!text.empty()) return text;
    return "SOAP fault " + (code.empty() ? std::string("without code or text") : code);
}

}  // namespace

RemoteError::RemoteError(std::string faultCode, std::string faultString, bool declaredException,
                         std::string exceptionMessage)
    : SoapError(faultText(faultCode, faultString, declaredException, exceptionMessage)),
      faultCode_(std::move(faultCode)),
      faultString_(std::move(faultString)),
      declaredException_(declaredException),
      exceptionMessage_(std::move(exceptionMessage)) {}

}  // namespace vel::soap
