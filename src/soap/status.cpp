#include "soap/status.h"

namespace vel::soap {

ProcessingStatus readStatus(const Message& message) {
    ProcessingStatus s;
    s.answered = !message.isNil();
    s.idProcessamento = message.text("idProcessamento");
    s.mensagemErro = message.text("mensagemErro");
    s.status = message.text("status");
    return s;
}

ProcessingStatus readStatus(const Result& result) {
    const Message* m = result.value();
    return m ? readStatus(*m) : ProcessingStatus{};
}

}  // namespace vel::soap
