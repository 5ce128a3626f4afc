/*
 * Defines the two shared message types, each as a function-local static built on first call, so
 * every caller receives a reference to the same object.
 */
#include "contracts/common.h"

namespace vel::contracts {

using namespace soap;

const MessageType& statusProcessamento() {
    static const MessageType type{"statusProcessamento", {
        {"idProcessamento", ElementKind::Text, kOptional},
        {"mensagemErro", ElementKind::Text, kOptional},
        {"status", ElementKind::Text, kOptional},
    }};
    return type;
}

const MessageType& exceptionFault() {
    static const MessageType type{"Exception", {
        {"message", ElementKind::Text, kOptional},
    }};
    return type;
}

}  // namespace vel::contracts
