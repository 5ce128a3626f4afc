// The statusProcessamento answer of every processaInterface / processaInterfaceAsync call.
#pragma once

#include <string>

#include "soap/message.h"
#include "soap/parser.h"

namespace vel::soap {

struct ProcessingStatus {
    bool answered = false;  // the answer carried a "return" element
    std::string idProcessamento;
    std::string mensagemErro;
    std::string status;
    // An empty or absent mensagemErro means the service accepted the data.
    bool accepted() const { return mensagemErro.empty(); }
};

// Reads idProcessamento, mensagemErro and status (absent elements read as empty text).
ProcessingStatus readStatus(const Message& message);
ProcessingStatus readStatus(const Result& result);

}  // namespace vel::soap
