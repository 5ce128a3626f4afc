// Writing messages and SOAP 1.1 request envelopes (document/literal wrapped, UTF-8).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <pugixml.hpp>

#include "soap/contract.h"
#include "soap/message.h"

namespace vel::soap {

inline constexpr const char* kSoapEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kXsiNamespace = "http://www.w3.org/2001/XMLSchema-instance";
// Prefix of the service's target namespace in the envelopes we write.
inline constexpr std::string_view kServicePrefix = "ns1";

// Writes the assigned elements of `message` as children of `element`, in the order of the
// type's table; a nil message marks `element` itself with xsi:nil="true". Qualified elements
// get the prefix `servicePrefix` (declared by the caller together with "xsi"), unqualified
// ones no prefix and so no namespace. Unbounded elements are repeated without a wrapper; a
// Collection is one wrapper element holding one item per entry, named by the element's
// itemName and qualified like the wrapper.
void writeMessage(pugi::xml_node element, const Message& message,
                  std::string_view servicePrefix = kServicePrefix);

// The request envelope of `operation`: Body > operation element in the service namespace >
// one parameter element per entry of `params` (qualified per the operation's paramFlags).
std::string buildRequest(const Operation& operation, std::string_view serviceNamespace,
                         const std::vector<Message>& params);

// An answer envelope: Body > "<operation>Response" > one result element per entry of
// `results` (for a list, the result element repeated once per entry). For test servers and
// the simulator.
std::string buildResponse(const Operation& operation, std::string_view serviceNamespace,
                          const std::vector<Message>& results);

}  // namespace vel::soap
