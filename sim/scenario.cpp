/*
 * Turns a scenario's JSON text into a checked Scenario, throwing ScenarioError on the first
 * problem with a dotted location such as "file: answers.Svc.calls.2". parseScenario walks the
 * top-level keys one after another. Answer rules go through readRule and readAnswer, and queue
 * entries and documents become soap::Message values via messageFromJson against the contracts'
 * types. Every object is checked against a fixed key set, so a misspelt key fails instead of being
 * ignored. loadScenario only reads the file and passes its path as the origin.
 */
#include "scenario.h"

#include <fstream>
#include <set>
#include <sstream>

#include "contracts/all_contracts.h"
#include "contracts/prc_oif_export_ws.h"
#include "soap/xsd_values.h"

namespace vel::sim {

namespace {

// Being [[noreturn]] lets callers use it in a branch with no value to return afterwards.
[[noreturn]] void fail(const std::string& where, const std::string& problem) {
    throw ScenarioError(where + ": " + problem);
}

// Only the first unknown key is reported. The list of known keys comes in std::set order, so an
// unknown "delay" in an answer reports "known: declared, delayMs, faultcode, ...".
void onlyKeys(const Json& object, const std::set<std::string>& allowed, const std::string& where) {
    for (const auto& [key, value] : object.items())
        if (!allowed.count(key)) {
            std::string list;
            for (const auto& a : allowed) list += (list.empty() ? "" : ", ") + a;
            fail(where, "unknown key \"" + key + "\" (known: " + list + ")");
        }
}

std::string text(const Json& object, const char* key, const std::string& where) {
    // at() throws if the key is absent, so every caller checks contains first. A number is
    // rejected rather than converted to text.
    const Json& v = object.at(key);
    if (!v.is_string()) fail(where + "." + key, "expected a string");
    return v.get<std::string>();
}

int nonNegative(const Json& object, const char* key, const std::string& where) {
    const Json& v = object.at(key);
    if (!v.is_number_integer() || v.get<long long>() < 0 || v.get<long long>() > 3'600'000)
        fail(where + "." + key, "expected a whole number from 0 to 3600000");
    return static_cast<int>(v.get<long long>());
}

Answer readAnswer(const Json& j, const std::string& where) {
    if (!j.is_object()) fail(where, "expected an answer object");
    onlyKeys(j,
             {"outcome", "status", "mensagemErro", "idProcessamento", "message", "faultcode",
              "declared", "form", "delayMs", "httpStatus"},
             where);
    Answer a;
    std::string outcome;
    // Without an explicit outcome, it is inferred from the first key present in the order
    // mensagemErro, message, form. So {"message": "x"} is a fault and {} is an accept.
    if (j.contains("outcome"))
        outcome = text(j, "outcome", where);
    else if (j.contains("mensagemErro"))
        outcome = "reject";
    else if (j.contains("message"))
        outcome = "fault";
    else if (j.contains("form"))
        outcome = "malformed";
    else
        outcome = "accept";
    if (outcome == "accept")
        a.outcome = Answer::Outcome::Accept;
    else if (outcome == "reject")
        a.outcome = Answer::Outcome::Reject;
    else if (outcome == "fault")
        a.outcome = Answer::Outcome::Fault;
    else if (outcome == "malformed")
        a.outcome = Answer::Outcome::Malformed;
    else
        fail(where + ".outcome", "\"" + outcome + "\" is not accept, reject, fault or malformed");

    // Rejects keys that belong to another outcome: {"outcome": "accept", "message": "x"} fails
    // with "only for outcome fault". status, idProcessamento, delayMs and httpStatus are allowed
    // with any outcome.
    auto onlyFor = [&](const char* key, Answer::Outcome o) {
        if (j.contains(key) && a.outcome != o)
            fail(where + "." + key, std::string("only for outcome ") + outcomeName(o));
    };
    onlyFor("mensagemErro", Answer::Outcome::Reject);
    onlyFor("message", Answer::Outcome::Fault);
    onlyFor("faultcode", Answer::Outcome::Fault);
    onlyFor("declared", Answer::Outcome::Fault);
    onlyFor("form", Answer::Outcome::Malformed);

    if (j.contains("status")) {
        a.status = text(j, "status", where);
        // statusGiven tells an explicit status, even an empty one, from none at all, since an
        // accept otherwise answers "Success".
        a.statusGiven = true;
    }
    if (j.contains("idProcessamento")) a.idProcessamento = text(j, "idProcessamento", where);
    if (a.outcome == Answer::Outcome::Reject) {
        if (!j.contains("mensagemErro")) fail(where, "a reject needs \"mensagemErro\"");
        a.mensagemErro = text(j, "mensagemErro", where);
        // An empty mensagemErro would read as acceptance, so a reject must carry text.
        if (a.mensagemErro.empty())
            fail(where + ".mensagemErro", "must not be empty (an empty one means accepted)");
    }
    if (a.outcome == Answer::Outcome::Fault) {
        if (!j.contains("message")) fail(where, "a fault needs \"message\"");
        a.faultString = text(j, "message", where);
        if (j.contains("faultcode")) a.faultCode = text(j, "faultcode", where);
        if (j.contains("declared")) {
            if (!j["declared"].is_boolean()) fail(where + ".declared", "expected true or false");
            a.declaredException = j["declared"].get<bool>();
        }
    }
    if (a.outcome == Answer::Outcome::Malformed) {
        // A malformed answer with no form defaults to not-xml.
        const std::string form = j.contains("form") ? text(j, "form", where) : "not-xml";
        // The static map is built once, on the first malformed answer read.
        static const std::map<std::string, Answer::Form> forms{
            {"not-xml", Answer::Form::NotXml},
            {"not-soap", Answer::Form::NotSoap},
            {"truncated", Answer::Form::Truncated},
            {"wrong-operation", Answer::Form::WrongOperation},
            {"empty", Answer::Form::Empty},
            {"no-result", Answer::Form::NoResult},
            {"nil-result", Answer::Form::NilResult},
        };
        auto it = forms.find(form);
        if (it == forms.end())
            fail(where + ".form",
                 "\"" + form + "\" is not not-xml, not-soap, truncated, wrong-operation, empty, no-result or nil-result");
        a.form = it->second;
    }
    if (j.contains("delayMs")) a.delayMs = nonNegative(j, "delayMs", where);
    if (j.contains("httpStatus")) {
        const Json& v = j["httpStatus"];
        // Only whole numbers from 200 to 599 are accepted. Leaving httpStatus at 0 lets the
        // outcome choose the status.
        if (!v.is_number_integer() || v.get<int>() < 200 || v.get<int>() > 599)
            fail(where + ".httpStatus", "expected an HTTP status from 200 to 599");
        a.httpStatus = v.get<int>();
    }
    return a;
}

AnswerRule readRule(const Json& j, const std::string& where) {
    if (!j.is_object()) fail(where, "expected an object");
    AnswerRule rule;
    // An object with none of the three rule keys is itself the answer for every call. A rule that
    // mixes "default" with answer keys such as "outcome" therefore fails onlyKeys.
    if (!j.contains("default") && !j.contains("calls") && !j.contains("for")) {  // one answer for every call
        rule.fallback = readAnswer(j, where);
        return rule;
    }
    onlyKeys(j, {"default", "calls", "for"}, where);
    if (j.contains("for")) {
        const Json& values = j["for"];
        if (!values.is_object()) fail(where + ".for", "expected an object keyed by an element's text");
        // The keys are matched exactly against element texts of the request when the answer is
        // picked.
        for (const auto& [key, value] : values.items()) rule.forValue[key] = readAnswer(value, where + ".for." + key);
    }
    if (j.contains("default")) rule.fallback = readAnswer(j["default"], where + ".default");
    if (j.contains("calls")) {
        const Json& calls = j["calls"];
        if (!calls.is_object()) fail(where + ".calls", "expected an object keyed by call number");
        for (const auto& [key, value] : calls.items()) {
            long n = 0;
            std::size_t used = 0;
            try {
                // stol with `used` demands that the whole key is the number. "2" is accepted, "2x"
                // stops at 1 and is rejected, "abc" or an out-of-range number throws and is
                // rejected, and "0" fails n < 1.
                n = std::stol(key, &used);
            } catch (const std::exception&) {
                used = 0;
            }
            if (used != key.size() || n < 1)
                fail(where + ".calls", "\"" + key + "\" is not a call number (1, 2, ...)");
            rule.calls[n] = readAnswer(value, where + ".calls." + key);
        }
    }
    return rule;
}

// "Contract" or "Contract.operation", checked against the contracts.
void checkAnswerKey(const std::string& key, const std::string& where) {
    // A key without a dot is taken whole as the service. With dots, the split is at the first dot
    // and the rest must be one of that contract's operations.
    const auto dot = key.find('.');
    const std::string service = key.substr(0, dot);
    const soap::Contract* contract = contracts::findContract(service);
    if (!contract) fail(where, "no service called " + service);
    if (dot != std::string::npos && !contract->find(key.substr(dot + 1)))
        fail(where, service + " has no operation " + key.substr(dot + 1));
}

std::vector<soap::Message> readMessages(const Json& list, const soap::MessageType& type,
                                        const soap::Contract& contract, const std::string& where) {
    if (!list.is_array()) fail(where, "expected an array of " + std::string(type.name) + " objects");
    std::vector<soap::Message> out;
    // Each element gets its index in the location, so errors read like "queue[2].idTransacao ...".
    for (std::size_t i = 0; i < list.size(); ++i)
        out.push_back(messageFromJson(list[i], type, contract, where + "[" + std::to_string(i) + "]"));
    return out;
}

}  // namespace

// The same names serve as error text and as the outcome the recorder stores; "?" is only reached
// for a value outside the enum.
const char* outcomeName(Answer::Outcome outcome) {
    switch (outcome) {
        case Answer::Outcome::Accept: return "accept";
        case Answer::Outcome::Reject: return "reject";
        case Answer::Outcome::Fault: return "fault";
        case Answer::Outcome::Malformed: return "malformed";
    }
    return "?";
}

const Answer& AnswerRule::forCall(long number) const {
    auto it = calls.find(number);
    // A call number with no entry of its own falls back to `fallback`, which is an accept when the
    // rule gave no default.
    return it == calls.end() ? fallback : it->second;
}

std::string Scenario::namespaceOf(const soap::Contract& contract) const {
    auto it = namespaces.find(std::string(contract.name));
    // A namespace from the scenario overrides the contract's default one.
    return it == namespaces.end() ? std::string(contract.defaultNamespace) : it->second;
}

const std::map<std::string, const soap::Contract*>& documentOperations() {
    // Built once on first use through a function-local static. It holds every operation that
    // returns a list of a known type, except getZelOifExport, whose entries come from "queue"
    // instead.
    static const auto operations = [] {
        std::map<std::string, const soap::Contract*> out;
        for (const soap::Contract* c : contracts::allContracts())
            for (const auto& op : c->operations)
                if (op.resultIsList && op.resultType && op.name != "getZelOifExport")
                    out[std::string(op.name)] = c;
        return out;
    }();
    return operations;
}

Scenario parseScenario(const std::string& source, const std::string& origin) {
    Json j;
    try {
        // Json::parse throws parse_error on bad text, which is turned into a ScenarioError naming
        // the origin.
        j = Json::parse(source);
    } catch (const Json::parse_error& e) {
        fail(origin, std::string("not valid JSON: ") + e.what());
    }
    if (!j.is_object()) fail(origin, "expected a JSON object");
    onlyKeys(j, {"auth", "namespaces", "answers", "queue", "documents", "comment", "latencyMs"}, origin);

    Scenario s;
    if (j.contains("latencyMs")) s.latencyMs = nonNegative(j, "latencyMs", origin);
    if (j.contains("auth")) {
        const Json& auth = j["auth"];
        const std::string where = origin + ": auth";
        if (!auth.is_object()) fail(where, "expected {\"user\": ..., \"password\": ...}");
        onlyKeys(auth, {"user", "password"}, where);
        if (!auth.contains("user")) fail(where, "\"user\" is missing");
        s.user = text(auth, "user", where);
        // The password is optional and defaults to empty.
        s.password = auth.contains("password") ? text(auth, "password", where) : "";
        if (s.user.empty()) fail(where + ".user", "must not be empty");
        // basicCredentials splits the decoded header at the first ':', so a user containing one
        // could never match.
        if (s.user.find(':') != std::string::npos) fail(where + ".user", "must not contain ':'");
    }
    if (j.contains("namespaces")) {
        const std::string where = origin + ": namespaces";
        if (!j["namespaces"].is_object()) fail(where, "expected an object");
        for (const auto& [service, uri] : j["namespaces"].items()) {
            // Namespace keys must be contract names, so a misspelt service fails here instead of
            // silently keeping the default namespace.
            if (!contracts::findContract(service)) fail(where, "no service called " + service);
            if (!uri.is_string() || uri.get<std::string>().empty())
                fail(where + "." + service, "expected a namespace URI");
            s.namespaces[service] = uri.get<std::string>();
        }
    }
    if (j.contains("answers")) {
        const std::string where = origin + ": answers";
        if (!j["answers"].is_object()) fail(where, "expected an object keyed by service");
        for (const auto& [key, rule] : j["answers"].items()) {
            // The key is checked before its rule is read, so an unknown service is reported before
            // any problem inside the rule.
            checkAnswerKey(key, where + "." + key);
            s.answers[key] = readRule(rule, where + "." + key);
        }
    }
    if (j.contains("queue")) {
        const soap::Contract& contract = contracts::prcOifExportWSImpl();
        // Queue entries are zelOifExport messages read under the export contract, the same type
        // acknowledge later matches against.
        s.queue = readMessages(j["queue"], contracts::zelOifExport(), contract, origin + ": queue");
        std::set<std::string> ids;
        for (std::size_t i = 0; i < s.queue.size(); ++i) {
            const std::string where = origin + ": queue[" + std::to_string(i) + "]";
            const std::string& id = s.queue[i].text("idTransacao");
            const auto value = soap::parseDecimal(id);
            if (!value) fail(where, "every queue entry needs its idTransacao");
            // Duplicates are found by the formatted parsed value, so two spellings that parse to
            // the same decimal count as one. This matches acknowledge, which compares parsed
            // values.
            if (!ids.insert(soap::formatDecimal(*value)).second)
                fail(where, "idTransacao " + id + " is used by an earlier entry");
        }
    }
    if (j.contains("documents")) {
        const std::string where = origin + ": documents";
        if (!j["documents"].is_object()) fail(where, "expected an object keyed by operation");
        for (const auto& [operation, list] : j["documents"].items()) {
            auto it = documentOperations().find(operation);
            if (it == documentOperations().end()) {
                std::string known;
                // The error lists every operation a scenario may give documents for.
                for (const auto& [name, c] : documentOperations()) known += (known.empty() ? "" : ", ") + name;
                fail(where, "no read operation called " + operation + " (known: " + known + ")");
            }
            // find cannot fail here, because documentOperations was built from this contract's own
            // operations.
            const soap::Operation& op = *it->second->find(operation);
            s.documents[operation] =
                readMessages(list, *op.resultType, *it->second, where + "." + operation);
        }
    }
    return s;
}

Scenario loadScenario(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw ScenarioError(path + ": cannot be read");
    std::ostringstream text;
    // The whole file is copied through its buffer, and the path becomes the origin of every error
    // message.
    text << in.rdbuf();
    return parseScenario(text.str(), path);
}

}  // namespace vel::sim
