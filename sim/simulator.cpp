/*
 * Serves the simulated SOAP services over HTTP, plus a small JSON view under /_sim of the recorded
 * requests and the export queue. handle routes by method and path, and POSTs go to handleSoap.
 * handleSoap records each request before checking credentials, HTTP headers and the envelope.
 * answer then picks the scenario's Answer through pickAnswer, waits its delay, builds result
 * messages through results and serializes them, bending the body for malformed answers. state_
 * guards the call counters, the queue and the acknowledgements, while stopMutex_ and stopped_ let
 * stop() cut short any waiting delay.
 */
#include "simulator.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>

#include "conformance.h"
#include "contracts/all_contracts.h"
#include "soap/parser.h"
#include "soap/serializer.h"
#include "soap/xsd_values.h"

namespace vel::sim {

namespace {

constexpr const char* kXmlType = "text/xml; charset=utf-8";
constexpr const char* kJsonType = "application/json; charset=utf-8";

// pugixml may call write several times in chunks, so each call appends and `out` ends up holding
// the whole document.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override {
        out.append(static_cast<const char*>(data), size);
    }
};

std::optional<std::string> decodeBase64(std::string_view in) {
    // EVP_DecodeBlock needs a length that is a multiple of 4 and counts padding as data: 8
    // characters ending in "==" give 6 bytes, trimmed here to 4. Empty input is rejected, so an
    // empty header yields no credentials.
    if (in.empty() || in.size() % 4 != 0) return std::nullopt;
    std::string out(in.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(in.data()),
                                  static_cast<int>(in.size()));
    if (n < 0) return std::nullopt;
    const std::size_t padding = in.ends_with("==") ? 2 : in.ends_with("=") ? 1 : 0;
    out.resize(static_cast<std::size_t>(n) - padding);
    return out;
}

bool sameSecret(const std::string& a, const std::string& b) {
    // Lengths are compared first, and CRYPTO_memcmp takes the same time wherever equal-length
    // inputs differ.
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// The service named by the last segment of the path ("/ws/PrcProdutoWSImpl").
std::string serviceOf(const std::string& path) {
    // "/ws/Svc" gives "Svc"; a path without a slash is returned whole.
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool endsWith(std::string_view s, std::string_view suffix) {
    // The string must be strictly longer than the suffix, so an element named just "Min" has no
    // stem and is not taken as a bound.
    return s.size() > suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Compares a document's value with a filter's by the document element's kind: <0, 0, >0, or
// nullopt when either side cannot be read as that kind.
std::optional<int> compareValues(soap::ElementKind kind, std::string_view doc, std::string_view filter) {
    // Decimals and date-times are compared as parsed values, so text that does not parse gives
    // nullopt, which matches() treats as a mismatch. Texts are compared byte by byte after
    // trimming.
    doc = soap::trimXmlSpace(doc);
    filter = soap::trimXmlSpace(filter);
    if (kind == soap::ElementKind::Decimal) {
        auto a = soap::parseDecimal(doc), b = soap::parseDecimal(filter);
        if (!a || !b) return std::nullopt;
        return *a < *b ? -1 : *a > *b ? 1 : 0;
    }
    if (kind == soap::ElementKind::DateTime) {
        auto a = soap::parseDateTime(doc), b = soap::parseDateTime(filter);
        if (!a || !b) return std::nullopt;
        return *a < *b ? -1 : *a > *b ? 1 : 0;
    }
    return doc.compare(filter) < 0 ? -1 : doc == filter ? 0 : 1;
}

// Does `doc` match `filter`? Every filter element that carries a value must agree with the
// document's element of the same name (decimals and date-times compared as values, texts
// exactly); "...Min"/"...Inicial" and "...Max"/"...Final" elements bound the document's element
// named without the suffix. Filter elements that the document type lacks are not used for
// selecting (codSistema, for instance, names the asking system).
bool matches(const soap::Message& filter, const soap::Message& doc) {
    const soap::MessageType& docType = doc.type();
    for (const auto& e : filter.entries()) {
        // Only simple top-level elements of the filter are used; nested entries are skipped.
        if (e.child != soap::Message::kNoChild) continue;
        if (soap::trimXmlSpace(e.text).empty()) continue;  // an empty element selects nothing
        const std::string_view name = filter.type().elements[e.element].name;
        int index = soap::findElement(docType, name);
        int bound = 0;  // -1 lower bound, +1 upper bound
        // The suffix stem is only tried when the exact name is absent from the document type. For
        // a filter dataInicial on a document with data, bound is -1, and a document value below
        // the filter's gives order < 0 and is rejected.
        if (index < 0) {
            for (const auto& [suffix, side] : {std::pair{std::string_view("Min"), -1},
                                               {"Inicial", -1}, {"Max", 1}, {"Final", 1}})
                if (endsWith(name, suffix)) {
                    index = soap::findElement(docType, name.substr(0, name.size() - suffix.size()));
                    bound = side;
                    break;
                }
        }
        if (index < 0) continue;
        const soap::ElementDef& d = docType.elements[static_cast<std::size_t>(index)];
        if (d.kind == soap::ElementKind::Complex || d.kind == soap::ElementKind::Collection) continue;
        // A document lacking the element fails any filter that names it.
        if (!doc.has(d.name)) return false;
        const auto order = compareValues(d.kind, doc.text(d.name), e.text);
        if (!order) return false;
        if (bound == 0 && *order != 0) return false;
        if (bound < 0 && *order < 0) return false;
        if (bound > 0 && *order > 0) return false;
    }
    return true;
}

// Assigns a simple element from its text (already checked by the conformance check).
void assign(soap::Message& m, const soap::ElementDef& d, const std::string& text) {
    // Text keeps its spacing as sent, while decimals use the trimmed value. A date-time that does
    // not parse or is invalid empties the element. Complex kinds are left untouched.
    const std::string_view value = soap::trimXmlSpace(text);
    switch (d.kind) {
        case soap::ElementKind::Text:
            m.set(d.name, text);
            break;
        case soap::ElementKind::Decimal:
            m.setDecimal(d.name, value);
            break;
        case soap::ElementKind::DateTime:
            if (auto dt = soap::parseDateTime(value); dt && dt->valid())
                m.setDateTime(d.name, *dt);
            else
                m.setEmpty(d.name);
            break;
        default:
            break;
    }
}

}  // namespace

std::pair<std::string, std::string> basicCredentials(const std::string& authorization) {
    constexpr std::string_view kBasic = "Basic ";
    // The scheme is compared case-insensitively, and a header of just "Basic " gives an empty
    // pair.
    if (authorization.size() <= kBasic.size() ||
        !std::equal(kBasic.begin(), kBasic.end(), authorization.begin(),
                    [](char a, char b) { return std::tolower(a) == std::tolower(b); }))
        return {};
    auto decoded = decodeBase64(soap::trimXmlSpace(std::string_view(authorization).substr(kBasic.size())));
    if (!decoded) return {};
    const auto colon = decoded->find(':');
    // Without a colon the whole decoded text is the user. Splitting at the first colon lets the
    // password contain colons.
    if (colon == std::string::npos) return {*decoded, ""};
    return {decoded->substr(0, colon), decoded->substr(colon + 1)};
}

std::string faultEnvelope(const std::string& code, const std::string& text, bool declared,
                          const std::string& serviceNamespace) {
    // Building the envelope as a DOM escapes the texts. The detail element with the service
    // namespace is only added for a declared exception.
    pugi::xml_document doc;
    auto decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version").set_value("1.0");
    decl.append_attribute("encoding").set_value("UTF-8");
    auto env = doc.append_child("soap:Envelope");
    env.append_attribute("xmlns:soap").set_value(soap::kSoapEnvelopeNamespace);
    auto fault = env.append_child("soap:Body").append_child("soap:Fault");
    fault.append_child("faultcode").text().set(code.c_str());
    fault.append_child("faultstring").text().set(text.c_str());
    if (declared) {
        auto ex = fault.append_child("detail").append_child("ns1:Exception");
        ex.append_attribute("xmlns:ns1").set_value(serviceNamespace.c_str());
        ex.append_child("message").text().set(text.c_str());
    }
    StringWriter w;
    doc.save(w, "", pugi::format_raw);
    return w.out;
}

Simulator::Simulator(Scenario scenario, Recorder& recorder)
    : scenario_(std::move(scenario)), recorder_(recorder), queue_(scenario_.queue) {
    // Writes queue.json at start, so a record folder shows the initial queue before any
    // acknowledgement.
    saveQueue();
}

void Simulator::stop() {
    std::lock_guard lock(stopMutex_);
    // The flag is set under the mutex before notifying, so a delay that starts afterwards sees it
    // through its predicate.
    stopping_ = true;
    stopped_.notify_all();
}

bool Simulator::delay(int ms) {
    // Returns false when stop came before or during the wait; the predicate also absorbs spurious
    // wakeups. A zero delay returns true without looking at stopping_.
    if (ms <= 0) return true;
    std::unique_lock lock(stopMutex_);
    return !stopped_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping_; });
}

http::HttpResponse Simulator::handle(http::HttpRequest req) {
    static const std::regex kRequestPath(R"(/_sim/requests/(\d+))");
    // Compiled once. The SOAP pattern accepts any path whose last segment is letters, digits or
    // underscores, such as "/ws/Svc".
    static const std::regex kSoapPath(R"((/[^?]*)?/([A-Za-z0-9_]+))");
    http::HttpResponse res;
    // HEAD is served like GET.
    const bool get = req.method == "GET" || req.method == "HEAD";
    std::smatch m;
    if (get && req.path == "/_sim/requests") {
        // Query parameters filter by exact service and operation names, and an empty one filters
        // nothing.
        const std::string service = req.get_param_value("service");
        const std::string operation = req.get_param_value("operation");
        Json list = Json::array();
        for (const auto& r : recorder_.list())
            if ((service.empty() || r.service == service) &&
                (operation.empty() || r.operation == operation))
                list.push_back(r.toJson());
        res.set_content(list.dump(2), kJsonType);
    } else if (get && std::regex_match(req.path, m, kRequestPath)) {
        // Gives 404 both for an unknown number and for a body dropped from memory.
        auto body = recorder_.body(std::stol(m[1]));
        if (!body) {
            res.status = 404;
            res.set_content("no such request\n", "text/plain");
        } else {
            res.set_content(std::move(*body), kXmlType);
        }
    } else if (get && req.path == "/_sim/queue") {
        res.set_content(queueJson().dump(2), kJsonType);
    } else if (get && req.path == "/") {
        // Lists every contract with its path and the namespace actually in effect, so a client can
        // see any scenario override.
        Json services = Json::array();
        for (const soap::Contract* c : contracts::allContracts()) {
            Json ops = Json::array();
            for (const auto& op : c->operations) ops.push_back(std::string(op.name));
            services.push_back({{"service", std::string(c->name)},
                                {"path", "/" + std::string(c->name)},
                                {"namespace", scenario_.namespaceOf(*c)},
                                {"operations", ops}});
        }
        res.set_content(Json{{"services", services}}.dump(2), kJsonType);
    } else if (req.method == "POST" && std::regex_match(req.path, kSoapPath)) {
        handleSoap(req, res);
    } else {
        res.status = 404;
    }
    return res;
}

void Simulator::handleSoap(http::HttpRequest& req, http::HttpResponse& res) {
    const std::string serviceName = serviceOf(req.path);
    const soap::Contract* contract = contracts::findContract(serviceName);
    const auto [user, password] = basicCredentials(req.get_header_value("Authorization"));
    if (!contract) {
        // An unknown service is still recorded, then refused with a client fault and a 404.
        const long seq = recorder_.add(serviceName, "", user, req.body);
        const std::string problem = "no service called " + serviceName + " here";
        recorder_.finish(seq, "refused", problem);
        res.status = 404;
        res.set_content(faultEnvelope("soap:Client", problem, false, ""), kXmlType);
        return;
    }
    const std::string ns = scenario_.namespaceOf(*contract);

    pugi::xml_document doc;
    // The document holds its own copy of the text, so the body goes to the recorder as it is.
    CheckedRequest checked = checkRequest(req.body, doc, *contract, ns);
    const long seq = recorder_.add(serviceName, checked.operationName, user, req.body);

    // Credentials are checked after recording, so failed attempts also appear in the list. When
    // the scenario has no user, any credentials pass.
    if (!scenario_.user.empty() &&
        (!sameSecret(user, scenario_.user) || !sameSecret(password, scenario_.password))) {
        recorder_.finish(seq, "unauthorized", user.empty() ? "no credentials" : "wrong credentials");
        res.status = 401;
        res.set_header("WWW-Authenticate", "Basic realm=\"veltrano-sim\"");
        res.set_content("401 Unauthorized\n", "text/plain");
        return;
    }

    // The HTTP side of the SOAP 1.1 binding, then the envelope and the contract.
    std::string problem;
    const std::string contentType = req.get_header_value("Content-Type");
    std::string loweredType;
    // The media type is lowered first, so "Text/XML; charset=utf-8" passes. The checks run in
    // order: Content-Type, then SOAPAction, then the envelope, and the first problem found is the
    // one reported.
    for (char c : contentType) loweredType += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!loweredType.starts_with("text/xml"))
        problem = "Content-Type is \"" + contentType + "\"; SOAP 1.1 requests are text/xml";
    else if (const std::string action = req.get_header_value("SOAPAction");
             !action.empty() && action != "\"\"")
        problem = "SOAPAction is " + action + "; these services take an empty action";
    else if (!checked.ok())
        problem = checked.problem;
    if (!problem.empty()) {
        recorder_.finish(seq, "refused", problem);
        res.status = 500;
        // A problem not marked as the client's is answered as a version mismatch.
        res.set_content(faultEnvelope(checked.clientFault ? "soap:Client" : "soap:VersionMismatch",
                                      problem, false, ns),
                        kXmlType);
        return;
    }

    Reply reply = answer(*contract, *checked.operation, checked.params, seq);
    recorder_.finish(seq, reply.outcome, reply.problem);
    res.status = reply.status;
    res.set_content(std::move(reply.body), kXmlType);
}

const Answer& Simulator::pickAnswer(const soap::Contract& contract, const soap::Operation& op,
                                    const std::vector<pugi::xml_node>& params) {
    // Both counters grow on every call before any lookup, so a service's count includes calls to
    // operations with rules of their own. With rules for Svc.a and Svc, calls a, b, a give Svc.a
    // the numbers 1 and 2, while b is answered by the Svc rule as call 2. Answers keyed by value
    // are tried first, over the direct children of each parameter in order, and the first match
    // wins.
    static const Answer kDefault;
    const std::string service(contract.name);
    const std::string operation = service + "." + std::string(op.name);
    // An answer given for a text that an element of a parameter holds wins over the call number.
    auto forValue = [&params](const AnswerRule& rule) -> const Answer* {
        if (rule.forValue.empty()) return nullptr;
        for (const pugi::xml_node& p : params)
            for (const pugi::xml_node& e : p.children())
                if (auto it = rule.forValue.find(e.text().get()); it != rule.forValue.end()) return &it->second;
        return nullptr;
    };
    std::lock_guard lock(state_);
    const long serviceCall = ++calls_[service];
    const long operationCall = ++calls_[operation];
    if (auto it = scenario_.answers.find(operation); it != scenario_.answers.end()) {
        if (const Answer* a = forValue(it->second)) return *a;
        return it->second.forCall(operationCall);
    }
    if (auto it = scenario_.answers.find(service); it != scenario_.answers.end()) {
        if (const Answer* a = forValue(it->second)) return *a;
        return it->second.forCall(serviceCall);
    }
    return kDefault;
}

Simulator::Reply Simulator::answer(const soap::Contract& contract, const soap::Operation& op,
                                   const std::vector<pugi::xml_node>& params, long seq) {
    const Answer& a = pickAnswer(contract, op, params);
    const std::string ns = scenario_.namespaceOf(contract);
    Reply reply;
    reply.outcome = outcomeName(a.outcome);
    // The wait is the scenario latency plus the answer's delay. When stopping, the answer is a 503
    // with no body and the outcome "stopped".
    if (!delay(scenario_.latencyMs + a.delayMs)) {  // stopping: answer at once
        reply.status = 503;
        reply.outcome = "stopped";
        return reply;
    }
    if (a.outcome == Answer::Outcome::Fault) {
        // A fault defaults to HTTP 500, unless the scenario gave its own httpStatus.
        reply.status = a.httpStatus ? a.httpStatus : 500;
        reply.body = faultEnvelope(a.faultCode, a.faultString, a.declaredException, ns);
        return reply;
    }
    reply.status = a.httpStatus ? a.httpStatus : 200;

    std::vector<soap::Message> items;
    try {
        // A thrown problem becomes a client fault, and the recorded outcome becomes "fault" with
        // the problem text.
        items = results(contract, op, params, seq, a);
    } catch (const std::exception& e) {  // an acknowledgement naming no entry, a bad filter value
        reply.status = 500;
        reply.outcome = "fault";
        reply.problem = e.what();
        reply.body = faultEnvelope("soap:Client", e.what(), false, ns);
        return reply;
    }
    std::string body = soap::buildResponse(op, ns, items);
    // The correct body is built first, because most malformed forms are derived from it.
    if (a.outcome != Answer::Outcome::Malformed) {
        reply.body = std::move(body);
        return reply;
    }
    switch (a.form) {
        case Answer::Form::NotXml:
            reply.body = "Veltrano: service temporarily unavailable <<<";
            break;
        case Answer::Form::NotSoap:
            reply.body = "<?xml version=\"1.0\"?><html><body>Service temporarily unavailable</body></html>";
            break;
        case Answer::Form::Truncated:
            // Cutting at half the bytes leaves the XML unclosed.
            reply.body = body.substr(0, body.size() / 2);
            break;
        case Answer::Form::WrongOperation: {
            // The first other operation of the contract supplies the name. A contract with only
            // this operation gets an invented name.
            soap::Operation other = op;
            other.name = "veltranoSimOther";
            for (const auto& o : contract.operations)
                if (o.name != op.name) {
                    other.name = o.name;
                    break;
                }
            reply.body = soap::buildResponse(other, ns, items);
            break;
        }
        // The body stays empty while the status stays 200 or the override.
        case Answer::Form::Empty:
            break;
        case Answer::Form::NoResult:
            // A well-formed answer of the operation that carries no result element at all.
            reply.body = soap::buildResponse(op, ns, {});
            break;
        case Answer::Form::NilResult: {
            // The same, with the result element present but nil.
            std::string bare = soap::buildResponse(op, ns, {});
            const std::string close = "</" ;
            const std::string wrapper = std::string(op.name) + "Response";
            size_t at = bare.rfind(wrapper + ">");
            at = at == std::string::npos ? std::string::npos : bare.rfind(close, at);
            const std::string nilElement = "<" + std::string(op.resultName) +
                                           " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xsi:nil=\"true\"/>";
            if (at != std::string::npos) {
                bare.insert(at, nilElement);
            } else {
                // The wrapper was written as an empty element: open it up.
                const size_t self = bare.find(wrapper);
                const size_t end = bare.find("/>", self);
                const size_t nameStart = bare.rfind('<', self);
                const std::string qname = bare.substr(nameStart + 1, self - nameStart - 1 + wrapper.size());
                bare.replace(end, 2, ">" + nilElement + "</" + qname + ">");
            }
            reply.body = std::move(bare);
            break;
        }
    }
    return reply;
}

std::vector<soap::Message> Simulator::results(const soap::Contract& contract,
                                              const soap::Operation& op,
                                              const std::vector<pugi::xml_node>& params, long seq,
                                              const Answer& a) {
    std::vector<soap::Message> out;
    // The single status message sets only elements its type defines. idProcessamento defaults to
    // "SIM-" plus the request number, so request 7 gives "SIM-7".
    if (op.resultName == "return" && op.resultType) {  // processaInterface / processaInterfaceAsync
        soap::Message status(*op.resultType);
        auto put = [&](std::string_view element, const std::string& value) {
            if (op.resultType->find(element)) status.set(element, value);
        };
        put("idProcessamento", a.idProcessamento.empty() ? "SIM-" + std::to_string(seq) : a.idProcessamento);
        // A reject carries status only when the scenario gave one. Every other outcome reaching
        // here, malformed included, defaults to "Success".
        if (a.outcome == Answer::Outcome::Reject) {
            put("mensagemErro", a.mensagemErro);
            if (a.statusGiven) put("status", a.status);
        } else {
            put("status", a.statusGiven ? a.status : "Success");
        }
        out.push_back(std::move(status));
        return out;
    }
    // Without a parameter type or a parameter there is nothing to filter, so the list is empty.
    if (!op.paramType || params.empty()) return out;  // getZelProduto, getEsOrdemHeader: no table
    const soap::Message param = soap::readMessage(params.front(), *op.paramType, contract);

    if (op.name == "atualizaOifExport") {
        // An acknowledgement problem is thrown and caught in answer, which turns it into a client
        // fault.
        if (std::string problem = acknowledge(param, seq); !problem.empty())
            throw std::runtime_error(problem);
        return out;
    }
    if (!op.resultIsList || !op.resultType) return out;
    // The lock is held while reading queue_, since acknowledge may change entries concurrently,
    // and matching entries are returned as copies.
    std::lock_guard lock(state_);
    if (op.name == "getZelOifExport") {
        for (const auto& entry : queue_)
            if (matches(param, entry)) out.push_back(entry);
        return out;
    }
    // An operation the scenario gave no documents for answers with an empty list.
    if (auto it = scenario_.documents.find(std::string(op.name)); it != scenario_.documents.end())
        for (const auto& document : it->second)
            if (matches(param, document)) out.push_back(document);
    return out;
}

std::string Simulator::acknowledge(const soap::Message& ack, long seq) {
    // An acknowledgement whose idTransacao does not parse is refused before the lock is taken.
    const auto id = soap::parseDecimal(ack.text("idTransacao"));
    if (!id) return "atualizaOifExport without idTransacao";
    std::lock_guard lock(state_);
    soap::Message* entry = nullptr;
    for (auto& e : queue_)
        if (soap::parseDecimal(e.text("idTransacao")) == id) {
            entry = &e;
            break;
        }
    if (!entry) return "no queue entry with idTransacao " + soap::formatDecimal(*id);
    // Every element the acknowledgement carries (status, and pkVc209 / pkVc210 for a failure)
    // replaces the entry's.
    const auto& defs = ack.type().elements;
    // Every simple element except the key overwrites the entry's element, so an acknowledgement
    // carrying only status leaves the other fields as they were.
    for (const auto& e : ack.entries()) {
        const soap::ElementDef& d = defs[e.element];
        if (d.name == "idTransacao" || e.child != soap::Message::kNoChild) continue;
        assign(*entry, d, e.text);
    }
    // The log keeps every acknowledgement in arrival order, with the request number and time.
    acknowledgements_.push_back(
        {{"seq", seq}, {"time", utcNow()}, {"acknowledgement", messageToJson(ack)}});
    saveQueue();
    return {};
}

Json Simulator::queueJson() const {
    // The JSON is built from copies taken under the lock, so the answer reflects one consistent
    // moment.
    std::lock_guard lock(state_);
    Json entries = Json::array();
    for (const auto& e : queue_) entries.push_back(messageToJson(e));
    Json acks = Json::array();
    for (const auto& a : acknowledgements_) acks.push_back(a);
    return {{"entries", entries}, {"acknowledgements", acks}};
}

void Simulator::saveQueue() const {  // called with state_ held
    // Without a record folder the queue lives only in memory.
    if (recorder_.folder().empty()) return;
    Json entries = Json::array();
    for (const auto& e : queue_) entries.push_back(messageToJson(e));
    const Json state = {{"entries", entries}, {"acknowledgements", acknowledgements_}};
    const auto folder = std::filesystem::path(recorder_.folder());
    const auto temp = folder / "queue.json.tmp";
    {
        // The inner block closes the stream before the rename, so the renamed file is complete.
        // Renaming a temporary file replaces queue.json in one step, and the error_code overload
        // keeps a failed rename from throwing.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << state.dump(2) << '\n';
    }
    std::error_code ec;
    std::filesystem::rename(temp, folder / "queue.json", ec);
}

}  // namespace vel::sim
