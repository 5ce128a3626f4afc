// Errors of a SOAP call. Three families that the flows treat differently:
//  - RemoteError: the service answered with a SOAP fault (its message is the fault's text);
//  - TransportError: no usable exchange (no connection, time-out, TLS, HTTP error status
//    without a fault, connection lost);
//  - ResponseError, a TransportError: an answer arrived but cannot be read (not XML, not SOAP,
//    wrong operation, truncated, too large, a value of the wrong form).
// Programming errors (an element the type does not have, a wrong parameter type) are
// std::logic_error and are not SoapErrors.
#pragma once

#include <stdexcept>
#include <string>

namespace vel::soap {

class SoapError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class RemoteError : public SoapError {
public:
    // `exceptionMessage` is set when the fault's detail holds the contracts' declared
    // "Exception" type; then it is also the error's message (unless empty).
    RemoteError(std::string faultCode, std::string faultString, bool declaredException,
                std::string exceptionMessage);

    const std::string& faultCode() const { return faultCode_; }
    const std::string& faultString() const { return faultString_; }
    bool declaredException() const { return declaredException_; }
    const std::string& exceptionMessage() const { return exceptionMessage_; }

private:
    std::string faultCode_, faultString_;
    bool declaredException_;
    std::string exceptionMessage_;
};

class TransportError : public SoapError {
public:
    enum class Kind {
        Connect,         // no connection (refused, unknown host, unreachable)
        Timeout,         // no complete answer within the time-out
        Tls,             // TLS handshake or certificate verification failed
        HttpStatus,      // HTTP error status whose body is not a SOAP fault
        ConnectionLost,  // the peer closed or reset the connection before answering
        BadAnswer,       // an answer arrived but cannot be read (see ResponseError)
        Other,
    };

    TransportError(Kind kind, const std::string& message, long httpStatus = 0)
        : SoapError(message), kind_(kind), httpStatus_(httpStatus) {}

    Kind kind() const { return kind_; }
    long httpStatus() const { return httpStatus_; }  // 0 when no HTTP answer arrived

private:
    Kind kind_;
    long httpStatus_;
};

class ResponseError : public TransportError {
public:
    explicit ResponseError(const std::string& message, long httpStatus = 0)
        : TransportError(Kind::BadAnswer, message, httpStatus) {}
};

}  // namespace vel::soap
