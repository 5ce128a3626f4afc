// Writing messages and SOAP 1.1 request envelopes (document/literal wrapped, UTF-8).
#pragma once

#include <cstddef>
#include <memory>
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

// A request envelope written one parameter entry at a time, for sends too large to hold all
// their messages and the request text at once: each entry is written when it is added, so the
// caller can free it (or build the next one in its place) right away. Writes the same text as
// buildRequest with the same entries. Checks nothing about the entries (Service does).
class RequestWriter {
public:
    RequestWriter(const Operation& operation, std::string_view serviceNamespace);
    RequestWriter(RequestWriter&&) noexcept;
    RequestWriter& operator=(RequestWriter&&) noexcept;
    ~RequestWriter();

    const Operation& operation() const { return *operation_; }
    void add(const Message& entry);
    std::size_t entries() const { return entries_; }
    // The request text; the writer takes no more entries afterwards.
    std::string finish();

private:
    struct Text;
    const Operation* operation_;
    std::unique_ptr<Text> text_;
    std::string tail_;  // the envelope after the entries
    std::size_t entries_ = 0;
};

// An answer envelope: Body > "<operation>Response" > one result element per entry of
// `results` (for a list, the result element repeated once per entry). For test servers and
// the simulator.
std::string buildResponse(const Operation& operation, std::string_view serviceNamespace,
                          const std::vector<Message>& results);

}  // namespace vel::soap
