#include "soap/status.h"

namespace vel::soap {

ProcessingStatus readStatus(const Message& message) {
    ProcessingStatus s;
    s.answered = !message.isNil();
    // The process and invoice services answer a status type without idProcessamento: read
    // only the elements the answer's type has.
    auto textOf = [&](std::string_view name) {
        return message.type().find(name) ? message.text(name) : std::string();
    };
    s.idProcessamento = textOf("idProcessamento");
    s.mensagemErro = textOf("mensagemErro");
    s.status = textOf("status");
    return s;
}

ProcessingStatus readStatus(const Result& result) {
    const Message* m = result.value();
    return m ? readStatus(*m) : ProcessingStatus{};
}

}  // namespace vel::soap
