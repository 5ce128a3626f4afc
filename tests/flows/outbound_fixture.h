// What the tests of the outbound flows share: a simulator that answers by its rules alone, the
// requests it recorded read back as XML, every log row and the change pointers to the second.
#pragma once

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <string>
#include <vector>

#include "flow_fixture.h"

namespace vel::test {

// An element's name without its namespace prefix.
inline std::string local(const char* name) {
    std::string s = name;
    auto p = s.find(':');
    return p == std::string::npos ? s : s.substr(p + 1);
}

// Local names of the child elements of an element, in document order.
inline std::vector<std::string> childNames(const pugi::xml_node& n) {
    std::vector<std::string> out;
    for (auto c : n.children())
        if (c.type() == pugi::node_element) out.push_back(local(c.name()));
    return out;
}

// Every element named `name` in the document, in document order.
inline std::vector<pugi::xml_node> all(const pugi::xml_document& doc, const std::string& name) {
    std::vector<pugi::xml_node> out;
    for (auto n : doc.select_nodes("//*"))
        if (local(n.node().name()) == name) out.push_back(n.node());
    return out;
}

// The text of the first child named `name`, "<absent>" when there is none.
inline std::string childText(const pugi::xml_node& n, const std::string& name) {
    for (auto c : n.children())
        if (local(c.name()) == name) return c.text().get();
    return "<absent>";
}

class OutboundFlowTest : public FlowTest {
protected:
    // A scenario with the simulator's user and its answers keyed by service (JSON text).
    static std::string scenario(const std::string& answers = "{}") {
        return R"({"auth": {"user": "veltrano", "password": "veltrano"}, "answers": )" + answers + "}";
    }

    // Every log row: resource|identifier|key|situation|message|information|xml?
    Rows log() {
        return q("SELECT ID_INTEGRACAO_RECURSO, IDENTIFICADOR, NVL(CHAVE, -1), SITUACAO, MENSAGEM_RETORNO, INFORMACOES, "
                 "DECODE(JSON_ENVIO, NULL, 'sem xml', 'com xml') FROM ARVEN_MAT.INTEGRACAO_LOG ORDER BY ID_INTEGRACAO_LOG");
    }

    // The change pointer of a resource to the second, "nenhum" when it has none.
    std::string pointer(const std::string& resource) { return FlowTest::pointer(resource, "YYYY-MM-DD HH24:MI:SS"); }

    // Every request to `service` the simulator received, parsed, in order.
    std::vector<pugi::xml_document> recorded(const std::string& service) {
        std::vector<pugi::xml_document> docs;
        for (const auto& r : sim_->requests()) {
            if (r.service != service) continue;
            docs.emplace_back();
            EXPECT_TRUE(docs.back().load_string(r.xml.c_str())) << r.xml.substr(0, 200);
        }
        return docs;
    }
};

}  // namespace vel::test
