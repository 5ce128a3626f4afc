/*
 * Translates Oracle SQL and PL/SQL blocks into SQL for the embedded SQLite engine, and throws
 * DatabaseError for any construct it cannot reproduce. Text is tokenized and folded into a tree
 * whose groups are parenthesised spans. Translator walks that tree: statement() sends selects to
 * query() and simpleSelect() and sends INSERT and UPDATE to the checked or plain forms, all of
 * which use expr() for values, while expr() calls back into query() for sub-selects. Oracle
 * behaviour the engine lacks comes from ora_* function calls and from rewriting ROWNUM filters
 * into LIMIT and (+) joins into LEFT JOIN. Private Translator flags are set around a nested call
 * and restored after it, and query() leaves singleRow_ for expr() to read right after it returns;
 * translate() handles one statement or block, and splitScript() cuts a script into such pieces.
 */
#include "db/oracle_dialect.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <regex>
#include <set>

#include "common/text.h"
#include "db/sql_params.h"

namespace vel::db::oracle {

namespace {

// ---------------------------------------------------------------------------------------
// Tokens and the parenthesis tree

enum class T { Ident, QIdent, String, Number, Param, Op, Outer };

// One lexical token. For strings and quoted names `text` keeps the surrounding quotes and any
// doubled quotes as written, so a literal can be emitted unchanged; begin/end let splitScript cut
// the original source.
struct Tok {
    T type = T::Op;
    std::string text;  // as written (for Param: the upper-case name without ':')
    std::string up;    // upper-case text, for keyword and name matching
    size_t begin = 0, end = 0;  // offsets in the source text
};

// Either a single token or a parenthesised group; a group's begin is its '(' offset and its end is
// the ')' end offset. Groups nest, and every translator method walks this tree instead of the flat
// token list.
struct Node {
    bool group = false;
    Tok tok;                  // when !group
    std::vector<Node> kids;   // when group: what stands between the parentheses
    size_t begin = 0, end = 0;
};

using Nodes = std::vector<Node>;

// Throws instead of returning, so translation stops at the first refused construct; [[noreturn]]
// lets callers use it where a value is expected.
[[noreturn]] void unsupported(const std::string& what) {
    throw DatabaseError("Oracle construct not supported by the embedded engine: " + what);
}

// A byte with the high bit set counts as a letter, so UTF-8 names tokenize as identifiers; '$',
// '#' and digits may continue a name but not start it.
bool identStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || (c & 0x80); }
bool identChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#' || (c & 0x80);
}

// Scans once from left to right and skips white space and both comment forms. It throws
// DatabaseError on an unclosed comment, literal or quoted name, and on any character outside the
// operator set. Runs of '!', '^' or '|' are only accepted in their two-character forms.
std::vector<Tok> tokenize(const std::string& s) {
    std::vector<Tok> out;
    size_t i = 0, n = s.size();
    auto push = [&](T t, size_t b, size_t e, std::string text) {
        Tok k;
        k.type = t;
        k.text = std::move(text);
        k.up = upperAscii(k.text);
        k.begin = b;
        k.end = e;
        out.push_back(std::move(k));
    };
    while (i < n) {
        char c = s[i];
        if (std::isspace(static_cast<unsigned char>(c))) { ++i; continue; }
        // A line comment stops at the newline, which the next pass skips as white space; at the
        // end of the text it simply ends.
        if (c == '-' && i + 1 < n && s[i + 1] == '-') {
            while (i < n && s[i] != '\n') ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            size_t j = s.find("*/", i + 2);
            if (j == std::string::npos) throw DatabaseError("SQL comment not closed");
            i = j + 2;
            continue;
        }
        // A doubled quote inside is an escaped quote and does not close the token, so 'it''s'
        // becomes one String token of seven characters, quotes included.
        if (c == '\'' || c == '"') {
            size_t j = i + 1;
            for (;;) {
                if (j >= n) throw DatabaseError(c == '\'' ? "SQL text literal not closed" : "quoted name not closed");
                if (s[j] == c) {
                    if (j + 1 < n && s[j + 1] == c) { j += 2; continue; }
                    break;
                }
                ++j;
            }
            push(c == '\'' ? T::String : T::QIdent, i, j + 1, s.substr(i, j + 1 - i));
            i = j + 1;
            continue;
        }
        // A number may start with '.', as in ".5"; a lone '.' stays an operator so that dotted
        // names still split.
        if (std::isdigit(static_cast<unsigned char>(c)) ||
            (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
            size_t j = i;
            while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            // A '.' followed by another '.' is not a decimal point: "1..2" gives Number 1, two '.'
            // operators and Number 2.
            if (j < n && s[j] == '.' && !(j + 1 < n && s[j + 1] == '.')) {
                ++j;
                while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            }
            // An exponent is taken only if a digit, or a sign and a digit, follows the 'e'. "1e"
            // gives Number 1 and then Ident "e". The += 2 steps over the 'e' and the sign or first
            // digit.
            if (j < n && (s[j] == 'e' || s[j] == 'E') && j + 1 < n &&
                (std::isdigit(static_cast<unsigned char>(s[j + 1])) ||
                 ((s[j + 1] == '+' || s[j + 1] == '-') && j + 2 < n && std::isdigit(static_cast<unsigned char>(s[j + 2]))))) {
                j += 2;
                while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
            }
            push(T::Number, i, j, s.substr(i, j - i));
            i = j;
            continue;
        }
        // A bind parameter is ':' directly followed by a name start. The name is upper-cased, so
        // :id and :ID are the same parameter. A ':' not followed by a name falls through to the
        // operators, where ":=" is matched.
        if (c == ':' && i + 1 < n && identStart(s[i + 1])) {
            size_t j = i + 1;
            while (j < n && identChar(s[j])) ++j;
            push(T::Param, i, j, upperAscii(s.substr(i + 1, j - i - 1)));
            i = j;
            continue;
        }
        if (identStart(c)) {
            size_t j = i;
            while (j < n && identChar(s[j])) ++j;
            push(T::Ident, i, j, s.substr(i, j - i));
            i = j;
            continue;
        }
        // Two-character operators are tried before single ones, so "<=" is not split into "<" and
        // "=".
        static const char* twoChar[] = {"||", "<>", "!=", "^=", "<=", ">=", ":=", "=>"};
        bool matched = false;
        for (const char* op : twoChar) {
            if (i + 1 < n && s[i] == op[0] && s[i + 1] == op[1]) {
                push(T::Op, i, i + 2, op);
                i += 2;
                matched = true;
                break;
            }
        }
        if (matched) continue;
        if (std::string("(),.;=<>+-*/%@").find(c) != std::string::npos) {
            push(T::Op, i, i + 1, std::string(1, c));
            ++i;
            continue;
        }
        throw DatabaseError(std::string("unexpected character in SQL: '") + c + "'");
    }
    // "(+)" marks the optional side of an Oracle outer join.
    std::vector<Tok> merged;
    // Tokens carry no white space, so "( + )" is folded as well; the merged token spans from '('
    // to ')' and all three must be operator tokens.
    for (size_t k = 0; k < out.size(); ++k) {
        if (k + 2 < out.size() && out[k].text == "(" && out[k + 1].text == "+" && out[k + 2].text == ")" &&
            out[k].type == T::Op && out[k + 1].type == T::Op && out[k + 2].type == T::Op) {
            Tok t = out[k];
            t.type = T::Outer;
            t.text = t.up = "(+)";
            t.end = out[k + 2].end;
            merged.push_back(t);
            k += 2;
        } else {
            merged.push_back(out[k]);
        }
    }
    return merged;
}

// Recursive descent with `i` as the shared cursor. An inner call returns with i on the ')' so the
// caller can record the group's end and step past it. At the top level a ')' is an error, and
// running out of tokens inside a group is reported by the caller as a missing right parenthesis.
Nodes buildTree(const std::vector<Tok>& toks, size_t& i, bool inner) {
    Nodes out;
    while (i < toks.size()) {
        const Tok& t = toks[i];
        if (t.type == T::Op && t.text == "(") {
            Node g;
            g.group = true;
            g.begin = t.begin;
            ++i;
            g.kids = buildTree(toks, i, true);
            if (i >= toks.size()) throw DatabaseError("missing right parenthesis");
            g.end = toks[i].end;
            ++i;
            out.push_back(std::move(g));
        } else if (t.type == T::Op && t.text == ")") {
            if (!inner) throw DatabaseError("unbalanced right parenthesis");
            return out;
        } else {
            Node nd;
            nd.tok = t;
            nd.begin = t.begin;
            nd.end = t.end;
            out.push_back(std::move(nd));
            ++i;
        }
    }
    return out;
}

Nodes parse(const std::string& sql) {
    auto toks = tokenize(sql);
    size_t i = 0;
    return buildTree(toks, i, false);
}

// Keywords match in any case through the upper-cased text, and a quoted name never matches because
// only Ident tokens qualify.
bool isKw(const Node& n, const char* kw) { return !n.group && n.tok.type == T::Ident && n.tok.up == kw; }
bool isOp(const Node& n, const char* op) { return !n.group && n.tok.type == T::Op && n.tok.text == op; }

// Words that are never function names, so "WORD (" is not a call.
const std::set<std::string>& reserved() {
    // Besides blocking calls, this set decides whether a trailing word can be an alias in
    // selectItem and after INSERT INTO, and it makes expr emit these words upper-cased as
    // keywords.
    static const std::set<std::string> r = {
        "SELECT", "FROM", "WHERE", "AND", "OR", "NOT", "IN", "EXISTS", "IS", "NULL", "LIKE", "BETWEEN",
        "AS", "ON", "JOIN", "LEFT", "RIGHT", "INNER", "OUTER", "FULL", "CROSS", "GROUP", "ORDER", "BY",
        "HAVING", "UNION", "ALL", "MINUS", "INTERSECT", "EXCEPT", "DISTINCT", "CASE", "WHEN", "THEN",
        "ELSE", "END", "INSERT", "INTO", "VALUES", "UPDATE", "SET", "DELETE", "OVER", "PARTITION", "ASC",
        "DESC", "NULLS", "FIRST", "LAST", "ANY", "SOME", "PRIOR", "ESCAPE", "IF", "ELSIF", "BEGIN",
        "FOR", "WITH", "ROWNUM", "SYSDATE", "USER", "RETURN"};
    return r;
}

// A two-part call whose first part is one of these names is read as a stored function of that
// schema, not as a function reached through a table alias.
const std::set<std::string>& schemas() {
    static const std::set<std::string> s = {"ARVEN_VEN", "ARVEN_FIS", "ARVEN_MAT", "ARVEN_FIN",
                                            "ARVEN_NFE", "ARVEN_PCP", "ARVEN_GER"};
    return s;
}

// Oracle functions and the SQLite functions that give their results.
const std::map<std::string, std::string>& functionMap() {
    // Lookup uses the upper-cased name. call() refuses any function that is missing here, and the
    // target names are emitted as written.
    static const std::map<std::string, std::string> m = {
        {"NVL", "ora_nvl"},         {"DECODE", "ora_decode"},   {"SUBSTR", "ora_substr"},
        {"REPLACE", "ora_replace"}, {"UPPER", "ora_upper"},     {"LOWER", "ora_lower"},
        {"TO_CHAR", "ora_to_char"}, {"TO_DATE", "ora_to_date"}, {"TO_NUMBER", "ora_to_number"},
        {"TRUNC", "ora_trunc"},     {"ROUND", "ora_round"},     {"LENGTH", "ora_length"},
        {"ABS", "abs"},             {"COALESCE", "coalesce"},   {"COUNT", "count"},
        {"SUM", "sum"},             {"MIN", "min"},             {"MAX", "max"},
        {"AVG", "avg"},             {"ROW_NUMBER", "row_number"}};
    return m;
}

// Used for DISTINCT inside a call and to mark a query as aggregate: such a query refuses ROWNUM
// filters and, without GROUP BY, gives one row.
bool isAggregate(const std::string& up) {
    return up == "COUNT" || up == "SUM" || up == "MIN" || up == "MAX" || up == "AVG";
}

// Embedded quotes are doubled: a"b becomes "a""b".
std::string quoteName(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
        if (c == '"') out += "\"\"";
        else out += c;
    }
    return out + "\"";
}

// Splits a node list at top-level occurrences of a separator token.
std::vector<Nodes> splitOn(const Nodes& nodes, const char* sep) {
    // Only top-level separators split, because groups are single nodes. An empty input gives one
    // empty part, and a leading or trailing separator gives an empty part, which callers reject:
    // "a , b" gives [a] and [b].
    std::vector<Nodes> parts(1);
    for (const auto& n : nodes) {
        if (isOp(n, sep)) parts.emplace_back();
        else parts.back().push_back(n);
    }
    return parts;
}

// Text of nodes with all white space removed, as Oracle names an unaliased select item.
std::string compactText(const Nodes& nodes) {
    // Names and keywords are upper-cased and literals kept as written, with no spaces, so "nvl(a,
    // 0)" gives NVL(A,0).
    std::string out;
    for (const auto& n : nodes) {
        if (n.group) out += "(" + compactText(n.kids) + ")";
        else if (n.tok.type == T::String || n.tok.type == T::QIdent) out += n.tok.text;
        else if (n.tok.type == T::Param) out += ":" + n.tok.text;
        else out += n.tok.up;
    }
    return out;
}

// Tokens are joined by single spaces in their original case, so "a.b" comes out as "a . b". It is
// used in error messages and for pieces passed through untranslated.
std::string rawText(const Nodes& nodes) {
    std::string out;
    for (const auto& n : nodes) {
        if (!out.empty()) out += ' ';
        if (n.group) out += "(" + rawText(n.kids) + ")";
        else if (n.tok.type == T::Param) out += ":" + n.tok.text;
        else out += n.tok.text;
    }
    return out;
}

// Also enters sub-selects, so ROWNUM anywhere inside a condition is found.
bool containsRownum(const Nodes& nodes) {
    for (const auto& n : nodes) {
        if (n.group ? containsRownum(n.kids) : isKw(n, "ROWNUM")) return true;
    }
    return false;
}

bool startsQuery(const Nodes& nodes) { return !nodes.empty() && (isKw(nodes[0], "SELECT") || isKw(nodes[0], "WITH")); }

// ---------------------------------------------------------------------------------------
// The translator

struct Piece {
    // expr first builds a flat list of pieces, operands marked primary, so that arithmetic() can
    // regroup "||" with Oracle's precedence before the text is joined.
    std::string text;
    bool primary = false;  // an operand: literal, name, call, parenthesised expression, CASE
    std::string op;        // for operator pieces: "||", "+", "-", "*", "/"
};

// translate() creates one instance per call. Public fields are set by translate() and blockBody().
// Private flags are saved and restored around nested translations.
class Translator {
public:
    std::string statement(const Nodes& nodes);
    std::string query(const Nodes& nodes);
    std::string expr(const Nodes& nodes);
    std::vector<PlStatement> blockBody(const Nodes& nodes, size_t& i, std::initializer_list<const char*> stops);

    // blockBody sets this only while it translates an IF condition or the value of a ':='
    // assignment.
    bool inCondition = false;  // SQL%NOTFOUND and friends are allowed (PL/SQL conditions)
    // When null, INSERT and UPDATE skip the checked forms and get the plain translation.
    Catalog* catalog = nullptr;
    // A single statement: a parameter stored as it is goes to paramRules, checked when bound.
    bool checkParamsOnBind = false;
    // Each entry records the parameter name, the rule id from the catalog and the column. These
    // parameters are emitted bare instead of wrapped in ora_store.
    std::vector<Translation::StoredParam> paramRules;
    std::string insertSchema, insertTable;  // set by a checked INSERT ... VALUES

private:
    std::optional<std::string> checkedInsert(const Nodes& nodes);
    std::optional<std::string> checkedUpdate(const Nodes& nodes);
    std::string stored(const std::string& value, const std::string& schema, const std::string& table,
                       const std::string& column, bool update);

    std::string simpleSelect(const Nodes& nodes, bool inCompound);
    std::string selectItem(const Nodes& item);
    std::string orderBy(const Nodes& nodes);
    std::string chainText(const Nodes& nodes, size_t& i, bool& isCall, std::string& callName,
                          std::vector<std::string>& parts);
    std::string call(const std::vector<std::string>& parts, const Node& args);
    void arithmetic(std::vector<Piece>& pieces);

    // True only while selectItem translates one select item. ROWNUM filters in WHERE are taken out
    // by simpleSelect before expr sees them; any other ROWNUM is refused.
    bool rownumAllowed_ = false;
    // True only while the ON conditions built from (+) joins are translated, so expr drops the
    // marks there and refuses them elsewhere.
    bool stripOuter_ = false;
    bool fromList_ = false;   // translating a FROM list: its sub-selects are tables, not values
    // Written by simpleSelect and query, and read by expr right after query() returns to decide
    // whether the sub-select needs the one-row guard.
    bool singleRow_ = false;  // the query just translated gives at most one row
};

// Each comma part of the argument group goes through expr before the name is resolved, so NVL(a,
// 0) gives ora_nvl(A, 0). An empty group gives no arguments.
std::string Translator::call(const std::vector<std::string>& parts, const Node& argsNode) {
    std::vector<std::string> args;
    if (!argsNode.kids.empty()) {
        for (const auto& a : splitOn(argsNode.kids, ",")) args.push_back(expr(a));
    }
    auto joined = [&]() {
        std::string s;
        for (size_t k = 0; k < args.size(); ++k) s += (k ? ", " : "") + args[k];
        return s;
    };
    std::vector<std::string> up;
    for (const auto& p : parts) up.push_back(upperAscii(p));
    // Only one stored function is translated. It becomes a correlated sub-select that joins two
    // tables, matches both arguments and takes the row with the lowest resource id. Any other
    // function of these schemas is refused.
    if (up.size() == 2 && schemas().count(up[0])) {
        // Stored functions of the ERP that the flows call.
        if (up[0] == "ARVEN_MAT" && up[1] == "ULTIMO_PONTEIRO_INTEGRACAO") {
            if (args.size() != 2) throw DatabaseError("ARVEN_MAT.ULTIMO_PONTEIRO_INTEGRACAO takes 2 arguments");
            return "(SELECT R__.PONTEIRO_INTEGRACAO FROM ARVEN_MAT.INTEGRACAO_RECURSO R__, ARVEN_MAT.INTEGRACAO_API A__"
                   " WHERE R__.ID_INTEGRACAO_API = A__.ID_INTEGRACAO_API AND A__.NOME = (" + args[0] +
                   ") AND R__.NOME_RECURSO = (" + args[1] + ") ORDER BY R__.ID_INTEGRACAO_RECURSO LIMIT 1)";
        }
        unsupported("stored function " + up[0] + "." + up[1]);
    }
    // A dotted call outside the listed schemas, such as PKG.F(x), is refused.
    if (up.size() != 1) unsupported("function " + parts.front() + "." + parts.back());
    auto it = functionMap().find(up[0]);
    if (it == functionMap().end()) unsupported("function " + up[0]);
    // Checked on the raw nodes, because the argument list was already translated and only the node
    // shows a bare '*'.
    if (up[0] == "COUNT" && argsNode.kids.size() == 1 && isOp(argsNode.kids[0], "*")) return "count(*)";
    if (up[0] == "NVL" && args.size() != 2) throw DatabaseError("NVL takes 2 arguments");
    if (up[0] == "DECODE" && args.size() < 3) throw DatabaseError("DECODE takes at least 3 arguments");
    // Everything after DISTINCT is translated as one expression: COUNT(DISTINCT a) gives
    // count(DISTINCT A).
    if (isAggregate(up[0]) && !argsNode.kids.empty() && isKw(argsNode.kids[0], "DISTINCT")) {
        Nodes rest(argsNode.kids.begin() + 1, argsNode.kids.end());
        return it->second + "(DISTINCT " + expr(rest) + ")";
    }
    return it->second + "(" + joined() + ")";
}

// Reads a dotted name starting at nodes[i] (A, A.B, A.B.C, A.*), and a call when a
// parenthesis follows. Leaves i after what was read.
std::string Translator::chainText(const Nodes& nodes, size_t& i, bool& isCall, std::string& callName,
                                  std::vector<std::string>& parts) {
    // Accepts plain and quoted names, and '*' only after a dot. A dot continues the chain only if
    // a node follows it. The text upper-cases plain names but keeps quoted ones, so a."Col" gives
    // A."Col". If nodes[i] is not a name, nothing is read and i does not move, which expr checks.
    std::string text;
    parts.clear();
    for (;;) {
        const Node& n = nodes[i];
        if (n.group || (n.tok.type != T::Ident && n.tok.type != T::QIdent && !(isOp(n, "*") && !parts.empty())))
            break;
        parts.push_back(n.tok.type == T::Ident ? n.tok.text : n.tok.text);
        text += n.tok.type == T::Ident ? n.tok.up : n.tok.text;
        ++i;
        if (i + 1 < nodes.size() && isOp(nodes[i], ".")) {
            text += ".";
            ++i;
            continue;
        }
        break;
    }
    // A group right after the name makes it a call, and i is left on that group for the caller to
    // pass to call().
    isCall = i < nodes.size() && nodes[i].group;
    callName = text;
    return text;
}

// Oracle gives "||" the precedence of binary "+" and "-", below "*" and "/", and treats a
// NULL operand as an empty text. Runs of operands joined by these operators are rebuilt
// left to right so that each "||" becomes ora_concat() of exactly Oracle's operands.
void Translator::arithmetic(std::vector<Piece>& pieces) {
    // Example: a || b + c * d has the run [a, ||, b, +, c, *, d]. It splits at the binary || and +
    // into the terms a, b and "c * d", then folds from the left into (ora_concat(a, b) + c * d).
    std::vector<Piece> out;
    size_t i = 0;
    auto isArith = [](const Piece& p) { return !p.primary && (p.op == "||" || p.op == "+" || p.op == "-" || p.op == "*" || p.op == "/"); };
    while (i < pieces.size()) {
        // A run: [sign] primary (op [sign] primary)*
        size_t j = i;
        std::vector<Piece> run;
        // Still true when the loop ends if the run stopped after an operator, which makes it
        // incomplete.
        bool expectOperand = true;
        while (j < pieces.size()) {
            const Piece& p = pieces[j];
            if (expectOperand) {
                if (p.primary) { run.push_back(p); expectOperand = false; ++j; continue; }
                if (!p.primary && (p.op == "-" || p.op == "+")) { run.push_back(p); ++j; continue; }
                break;
            }
            if (isArith(p)) { run.push_back(p); expectOperand = true; ++j; continue; }
            break;
        }
        bool hasConcat = std::any_of(run.begin(), run.end(), [](const Piece& p) { return p.op == "||"; });
        // A run with no "||" is copied unchanged, because SQLite's own precedence already matches
        // Oracle's for + - * /.
        if (!hasConcat || expectOperand) {
            // Nothing to rebuild (or an incomplete run, left to SQLite to report).
            if (j == i) { out.push_back(pieces[i]); ++i; continue; }
            for (size_t k = i; k < j; ++k) out.push_back(pieces[k]);
            i = j;
            continue;
        }
        // Split into additive terms at binary + - ||.
        std::vector<std::string> terms;
        std::vector<std::string> ops;
        std::string cur;
        bool afterOperand = false;
        for (const auto& p : run) {
            // A + or - that follows an operator is a sign and stays in the term: a || - b gives
            // the terms a and "- b".
            if (!p.primary && afterOperand && (p.op == "||" || p.op == "+" || p.op == "-")) {
                terms.push_back(cur);
                ops.push_back(p.op);
                cur.clear();
                afterOperand = false;
                continue;
            }
            cur += (cur.empty() ? "" : " ") + p.text;
            afterOperand = p.primary;
        }
        terms.push_back(cur);
        std::string acc = terms[0];
        // Folding from the left keeps Oracle's left-to-right order for operators of equal
        // precedence: a - b || c gives ora_concat((a - b), c).
        for (size_t k = 0; k < ops.size(); ++k) {
            if (ops[k] == "||") acc = "ora_concat(" + acc + ", " + terms[k + 1] + ")";
            else acc = "(" + acc + " " + ops[k] + " " + terms[k + 1] + ")";
        }
        Piece merged;
        merged.text = acc;
        merged.primary = true;
        out.push_back(merged);
        i = j;
    }
    pieces.swap(out);
}

// Adds pieces from left to right, with names upper-cased by chainText and keywords emitted
// upper-case. It then regroups concatenation with arithmetic() and joins the pieces with single
// spaces.
std::string Translator::expr(const Nodes& nodes) {
    std::vector<Piece> pieces;
    auto addOther = [&](std::string text, std::string op = {}) {
        Piece p;
        p.text = std::move(text);
        p.op = std::move(op);
        pieces.push_back(std::move(p));
    };
    bool divisorNext = false;  // the next operand divides: Oracle refuses a zero divisor
    // The operand right after '/' is wrapped whatever its form, groups included: a / b gives a *
    // 1.0 / ora_divisor(B).
    auto addPrimary = [&](std::string text) {
        Piece p;
        p.text = divisorNext ? "ora_divisor(" + text + ")" : std::move(text);
        p.primary = true;
        divisorNext = false;
        pieces.push_back(std::move(p));
    };
    for (size_t i = 0; i < nodes.size();) {
        const Node& n = nodes[i];
        if (n.group) {
            if (startsQuery(n.kids)) {
                // A sub-select used as a value must give at most one row (ORA-01427); one
                // after IN, EXISTS, ANY, ALL or SOME, or in a FROM list, gives a set.
                bool asSet = fromList_ || (i > 0 && !nodes[i - 1].group &&
                                           (isKw(nodes[i - 1], "IN") || isKw(nodes[i - 1], "EXISTS") ||
                                            isKw(nodes[i - 1], "ANY") || isKw(nodes[i - 1], "ALL") ||
                                            isKw(nodes[i - 1], "SOME")));
                // fromList_ is cleared while the sub-select is translated, so value sub-selects
                // inside it get the one-row guard again; it is restored afterwards.
                bool wasFromList = fromList_;
                fromList_ = false;
                std::string q = query(n.kids);
                fromList_ = wasFromList;
                // A sub-select that query() knows gives at most one row skips the guard. Otherwise
                // at most two of its rows reach ora_scalar through a CTE with the one column v, so
                // the sub-select must give exactly one column.
                if (asSet || singleRow_) addPrimary("(" + q + ")");
                else
                    addPrimary("(WITH ora_sq__(v) AS (" + q +
                               ") SELECT ora_scalar(v) FROM (SELECT v FROM ora_sq__ LIMIT 2))");
            } else {
                addPrimary("(" + expr(n.kids) + ")");
            }
            ++i;
            continue;
        }
        const Tok& t = n.tok;
        switch (t.type) {
            case T::String:
                addPrimary(t.text == "''" ? "NULL" : t.text);  // Oracle: the empty text is NULL
                ++i;
                continue;
            case T::Number:
                addPrimary(t.text);
                ++i;
                continue;
            case T::Param:
                addPrimary(":" + t.text);
                ++i;
                continue;
            case T::Outer:
                // Outer marks in a SELECT's WHERE are taken out by simpleSelect first; here they
                // are dropped only inside the ON conditions it builds.
                if (!stripOuter_) unsupported("(+) outside a WHERE condition of a SELECT");
                ++i;
                continue;
            case T::Op:
                if (t.text == "/") {
                    // Oracle divides exactly; SQLite would divide integers as integers.
                    addOther("* 1.0 /", "/");
                    divisorNext = true;
                } else if (t.text == "^=") {
                    addOther("!=");
                } else if (t.text == ";") {
                    unsupported("';' inside a statement");
                } else if (t.text == ":=" || t.text == "=>" || t.text == "@") {
                    unsupported("'" + t.text + "'");
                } else {
                    // The op field is set so that arithmetic() can tell + - * "||" apart from
                    // other operators.
                    addOther(t.text, t.text);
                }
                ++i;
                continue;
            case T::QIdent:
            case T::Ident:
                break;
        }
        const std::string& up = t.up;
        // Finds the END that closes this CASE by counting nested CASE and END at this level. The
        // text between is translated as one expression, so WHEN, THEN and ELSE pass through as
        // keywords, and the recursive call handles any inner CASE.
        if (t.type == T::Ident && up == "CASE") {
            int depth = 0;
            size_t j = i;
            for (; j < nodes.size(); ++j) {
                if (isKw(nodes[j], "CASE")) ++depth;
                else if (isKw(nodes[j], "END") && --depth == 0) break;
            }
            if (j >= nodes.size()) throw DatabaseError("CASE without END");
            Nodes inner(nodes.begin() + i + 1, nodes.begin() + j);
            addPrimary("CASE " + expr(inner) + " END");
            i = j + 1;
            continue;
        }
        // The row count of the previous statement is read through the bind parameter named by
        // kRowCountParam: SQL%NOTFOUND gives (:p = 0), SQL%FOUND gives (:p > 0), and SQL%ROWCOUNT
        // gives :p.
        if (t.type == T::Ident && up == "SQL" && i + 2 < nodes.size() && isOp(nodes[i + 1], "%")) {
            if (!inCondition) unsupported("SQL% attributes outside a PL/SQL block");
            const std::string attr = nodes[i + 2].tok.up;
            std::string p = std::string(":") + kRowCountParam;
            if (attr == "NOTFOUND") addPrimary("(" + p + " = 0)");
            else if (attr == "FOUND") addPrimary("(" + p + " > 0)");
            else if (attr == "ROWCOUNT") addPrimary(p);
            else unsupported("SQL%" + attr);
            i += 3;
            continue;
        }
        // SYSDATE and USER become function calls, and ROWNUM becomes row_number() OVER (), which
        // numbers the result rows. Other reserved words pass through upper-cased.
        if (t.type == T::Ident && reserved().count(up)) {
            if (up == "SYSDATE") addPrimary("ora_sysdate()");
            else if (up == "USER") addPrimary("ora_user()");
            else if (up == "ROWNUM") {
                if (!rownumAllowed_) unsupported("ROWNUM other than in a select list or a ROWNUM = n / ROWNUM <= n filter");
                addPrimary("row_number() OVER ()");
            } else if (up == "NULL") addPrimary("NULL");
            else if (up == "INTO" && i + 1 < nodes.size() && !nodes[i + 1].group) {
                // INSERT INTO table [alias] (columns): the parenthesis is a column list.
                addOther("INTO");
                ++i;
                bool isCall;
                std::string name;
                std::vector<std::string> parts;
                // The table name is read as a chain, then an optional non-reserved alias, then the
                // column list as raw text, so the list is not mistaken for a call's arguments.
                std::string table = chainText(nodes, i, isCall, name, parts);
                addOther(table);
                if (i < nodes.size() && !nodes[i].group && nodes[i].tok.type == T::Ident && !reserved().count(nodes[i].tok.up)) {
                    addOther(nodes[i].tok.text);
                    ++i;
                }
                if (i < nodes.size() && nodes[i].group) {
                    addOther("(" + rawText(nodes[i].kids) + ")");
                    ++i;
                }
                continue;
            } else if (up == "CONNECT" || up == "PRIOR") unsupported("hierarchical query (CONNECT BY)");
            else addOther(up);
            ++i;
            continue;
        }
        bool isCall;
        std::string name;
        std::vector<std::string> parts;
        size_t start = i;
        std::string text = chainText(nodes, i, isCall, name, parts);
        if (i == start) {  // a lone '*' or similar
            addOther(t.text, t.text);
            ++i;
            continue;
        }
        std::string last = upperAscii(parts.back());
        // A sequence must be named with three parts: s.sq.nextval gives ora_nextval('S', 'SQ').
        // chainText has already moved i past the name.
        if (last == "NEXTVAL" || last == "CURRVAL") {
            if (last == "CURRVAL") unsupported("CURRVAL");
            if (parts.size() != 3) throw DatabaseError("sequence must be named with its schema: " + text);
            addPrimary("ora_nextval('" + upperAscii(parts[0]) + "', '" + upperAscii(parts[1]) + "')");
            continue;
        }
        // i is on the argument group that chainText left it at, and stepping past it here consumes
        // the call.
        if (isCall) {
            addPrimary(call(parts, nodes[i]));
            ++i;
            continue;
        }
        // A plain column or table reference, such as t.col becoming T.COL; quoted parts keep their
        // case and quotes.
        addPrimary(text);
    }
    arithmetic(pieces);
    std::string out;
    for (const auto& p : pieces) {
        if (!out.empty()) out += ' ';
        out += p.text;
    }
    return out;
}

// Throws DatabaseError on an empty item. It strips a trailing alias, translates the rest with
// ROWNUM allowed, and always emits an explicit AS name, so the engine's column names match the
// ones Oracle would give.
std::string Translator::selectItem(const Nodes& item) {
    if (item.empty()) throw DatabaseError("empty item in select list");
    // Alias: "expr AS name" or "expr name".
    Nodes body = item;
    std::string alias;
    bool quotedAlias = false;
    if (body.size() >= 2) {
        const Node& last = body.back();
        const Node& prev = body[body.size() - 2];
        // The last node can be an alias only if it is a quoted name or a non-reserved word. The
        // node before it must end an operand: "a.x total" gives the alias TOTAL, while in "a.x"
        // the node before x is '.', so there is no alias.
        bool lastIsName = !last.group && (last.tok.type == T::QIdent ||
                                          (last.tok.type == T::Ident && !reserved().count(last.tok.up)));
        bool prevEndsOperand =
            prev.group ||
            (prev.tok.type == T::Ident
                 ? (!reserved().count(prev.tok.up) || prev.tok.up == "END" || prev.tok.up == "AS" ||
                    prev.tok.up == "ROWNUM" || prev.tok.up == "SYSDATE" || prev.tok.up == "NULL" || prev.tok.up == "USER")
                 : (prev.tok.type == T::QIdent || prev.tok.type == T::String || prev.tok.type == T::Number ||
                    prev.tok.type == T::Param));
        if (lastIsName && prevEndsOperand) {
            // An unquoted alias is upper-cased and then quoted, as Oracle folds it, so total
            // becomes "TOTAL"; a quoted alias keeps its quotes and case.
            alias = last.tok.type == T::QIdent ? last.tok.text : last.tok.up;
            quotedAlias = last.tok.type == T::QIdent;
            body.pop_back();
            if (!body.empty() && isKw(body.back(), "AS")) body.pop_back();
        }
    }
    rownumAllowed_ = true;
    std::string e = expr(body);
    rownumAllowed_ = false;
    if (!alias.empty()) return e + " AS " + (quotedAlias ? alias : quoteName(alias));
    // Oracle names an unaliased column after its name, or else after the expression's text.
    bool plainChain = true;
    for (size_t k = 0; k < body.size(); ++k) {
        const Node& n = body[k];
        bool ok = !n.group && (k % 2 == 0 ? (n.tok.type == T::Ident || n.tok.type == T::QIdent) : isOp(n, "."));
        if (!ok) plainChain = false;
    }
    if (isOp(body.back(), "*")) return e;  // "*" and "T.*" keep their columns' names
    // A chain is named after its last part: t.col gives AS "COL", and s.sq.nextval gives AS
    // "NEXTVAL".
    if (plainChain && body.size() % 2 == 1) {
        const Node& last = body.back();
        if (last.tok.up == "NEXTVAL") return e + " AS \"NEXTVAL\"";
        if (last.tok.type == T::QIdent) return e + " AS " + last.tok.text;
        return e + " AS " + quoteName(last.tok.up);
    }
    // Any other expression is named after its compact text: nvl(a, 0) gives AS "NVL(A,0)".
    return e + " AS " + quoteName(compactText(body));
}

std::string Translator::orderBy(const Nodes& nodes) {
    // Oracle sorts NULLs after other values ascending and before them descending.
    std::string out;
    // Each item gets an explicit NULLS clause: "a desc" gives A DESC NULLS FIRST, and "b" gives B
    // ASC NULLS LAST. An item that already names NULLS passes through as raw text, untranslated.
    for (const auto& item : splitOn(nodes, ",")) {
        if (item.empty()) throw DatabaseError("empty ORDER BY item");
        bool hasNulls = std::any_of(item.begin(), item.end(), [](const Node& n) { return isKw(n, "NULLS"); });
        Nodes body = item;
        std::string dir;
        if (!hasNulls && (isKw(body.back(), "ASC") || isKw(body.back(), "DESC"))) {
            dir = body.back().tok.up;
            body.pop_back();
        }
        std::string e = hasNulls ? rawText(item) : expr(body);
        if (!hasNulls) e += dir == "DESC" ? " DESC NULLS FIRST" : " ASC NULLS LAST";
        out += (out.empty() ? "" : ", ") + e;
    }
    return out;
}

struct FromItem {
    Nodes nodes;       // the item as written
    // Matched against the qualifiers marked with (+). It stays empty for an ANSI join list, so no
    // (+) condition can name it.
    std::string key;   // alias or table name, upper-case
};

// Collects the table qualifiers of column references in a condition, telling apart those
// marked with (+) from the others. Subqueries are not entered.
void qualifiers(const Nodes& nodes, std::set<std::string>& marked, std::set<std::string>& plain,
                bool& unqualifiedMarked) {
    // Example: "a.id = b.id(+)" gives marked {B} and plain {A}. A qualifier counts only at the
    // start of a chain, not after a dot, so the column part of A.ID is never taken for a table.
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        if (n.group) {
            if (!startsQuery(n.kids)) qualifiers(n.kids, marked, plain, unqualifiedMarked);
            continue;
        }
        // The mark follows the column, so a marked Q . COL (+) has its qualifier three nodes back;
        // without that shape, the column is treated as unqualified.
        if (n.tok.type == T::Outer) {
            // The column before it: Q . COL
            if (i >= 3 && isOp(nodes[i - 2], ".") && !nodes[i - 3].group &&
                (nodes[i - 3].tok.type == T::Ident || nodes[i - 3].tok.type == T::QIdent))
                marked.insert(nodes[i - 3].tok.up);
            else unqualifiedMarked = true;
            continue;
        }
        if ((n.tok.type == T::Ident || n.tok.type == T::QIdent) && i + 2 < nodes.size() && isOp(nodes[i + 1], ".") &&
            !(i > 0 && isOp(nodes[i - 1], "."))) {
            // A qualifier whose column carries the mark is left to the Outer branch above, so the
            // same table is not also counted as plain.
            bool isMarked = i + 3 < nodes.size() && !nodes[i + 3].group && nodes[i + 3].tok.type == T::Outer;
            if (!isMarked) plain.insert(n.tok.up);
        }
    }
}

// Like qualifiers, it does not enter sub-selects, so (+) inside a sub-select is handled when that
// sub-select is translated.
bool hasOuterMark(const Nodes& nodes) {
    for (const auto& n : nodes) {
        if (n.group ? (!startsQuery(n.kids) && hasOuterMark(n.kids)) : n.tok.type == T::Outer) return true;
    }
    return false;
}

// Steps: find the clause boundaries, translate the select list, split the FROM list, and sort the
// WHERE conjuncts into ROWNUM limits, (+) join conditions and plain conditions. Then it emits FROM
// with LEFT JOINs in dependency order and sets singleRow_. The scan starts at 1 because nodes[0]
// is SELECT; keywords of sub-selects are inside groups and are not seen.
std::string Translator::simpleSelect(const Nodes& nodes, bool inCompound) {
    // Clause boundaries at the top level.
    size_t fromAt = nodes.size(), whereAt = nodes.size(), groupAt = nodes.size(), havingAt = nodes.size(),
           orderAt = nodes.size(), forAt = nodes.size();
    for (size_t i = 1; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        if (isKw(n, "FROM") && fromAt == nodes.size()) fromAt = i;
        else if (isKw(n, "WHERE") && whereAt == nodes.size()) whereAt = i;
        else if (isKw(n, "GROUP") && i + 1 < nodes.size() && isKw(nodes[i + 1], "BY")) groupAt = i;
        else if (isKw(n, "HAVING")) havingAt = i;
        else if (isKw(n, "ORDER") && i + 1 < nodes.size() && isKw(nodes[i + 1], "BY")) orderAt = i;
        else if (isKw(n, "FOR") && i + 1 < nodes.size() && isKw(nodes[i + 1], "UPDATE")) forAt = i;
        else if (isKw(n, "CONNECT") || isKw(n, "START")) unsupported("hierarchical query (CONNECT BY / START WITH)");
        else if (isKw(n, "INTO")) unsupported("SELECT ... INTO");
    }
    // The nearest recorded boundary after `from`: with FROM at 3 and WHERE at 6, clauseEnd(3) is
    // 6; with none, it is the end of the nodes.
    auto clauseEnd = [&](size_t from) {
        size_t e = nodes.size();
        for (size_t k : {fromAt, whereAt, groupAt, havingAt, orderAt, forAt})
            if (k > from && k < e) e = k;
        return e;
    };
    auto range = [&](size_t b, size_t e) { return Nodes(nodes.begin() + b, nodes.begin() + e); };

    // Select list.
    size_t listBegin = 1;
    std::string out = "SELECT ";
    // UNIQUE is taken as DISTINCT, and an explicit ALL is dropped.
    if (listBegin < nodes.size() && (isKw(nodes[listBegin], "DISTINCT") || isKw(nodes[listBegin], "UNIQUE"))) {
        out += "DISTINCT ";
        ++listBegin;
    } else if (listBegin < nodes.size() && isKw(nodes[listBegin], "ALL")) {
        ++listBegin;
    }
    Nodes list = range(listBegin, clauseEnd(0));
    // The query is aggregate if it has GROUP BY or if a select item calls COUNT, SUM, MIN, MAX or
    // AVG without OVER; SUM(x) OVER (...) is a window and does not count.
    bool aggregate = groupAt != nodes.size();
    {
        std::string items;
        for (const auto& item : splitOn(list, ",")) {
            items += (items.empty() ? "" : ", ") + selectItem(item);
            for (size_t k = 0; k + 1 < item.size(); ++k)
                if (!item[k].group && isAggregate(item[k].tok.up) && item[k + 1].group &&
                    !(k + 2 < item.size() && isKw(item[k + 2], "OVER")))
                    aggregate = true;
        }
        out += items;
    }

    // FROM list.
    std::vector<FromItem> from;
    if (fromAt != nodes.size()) {
        Nodes fromNodes = range(fromAt + 1, clauseEnd(fromAt));
        // With ANSI JOIN the whole FROM text becomes one item with no key. A (+) condition cannot
        // name it and is refused, and emitFromItem translates it through expr.
        bool ansiJoin = std::any_of(fromNodes.begin(), fromNodes.end(), [](const Node& n) { return isKw(n, "JOIN"); });
        if (ansiJoin) {
            from.push_back(FromItem{fromNodes, ""});
        } else {
            // The key is the last token, the alias or else the table name: "s.t x" gives X and
            // "s.t" gives T.
            for (auto& item : splitOn(fromNodes, ",")) {
                if (item.empty()) throw DatabaseError("empty item in FROM list");
                FromItem fi;
                fi.nodes = item;
                const Node& last = item.back();
                if (item.size() >= 2 && !last.group && (last.tok.type == T::Ident || last.tok.type == T::QIdent) &&
                    !isOp(item[item.size() - 2], "."))
                    fi.key = last.tok.up;
                else if (!last.group)
                    fi.key = last.tok.up;
                from.push_back(std::move(fi));
            }
        }
    }
    // A keyed item, or one of at most two nodes, is written token by token: names upper-cased, no
    // spaces around dots, and a parenthesised sub-select through query(), so "s.t x" gives S.T X.
    // Any other item goes through expr with fromList_ set, so its sub-selects are treated as
    // tables.
    auto emitFromItem = [&](const FromItem& fi) {
        if (!fi.key.empty() || fi.nodes.size() <= 2) {
            std::string s;
            for (size_t k = 0; k < fi.nodes.size(); ++k) {
                const Node& n = fi.nodes[k];
                if (n.group) {
                    if (!startsQuery(n.kids)) unsupported("parenthesised FROM item that is not a query");
                    s += "(" + query(n.kids) + ")";
                } else {
                    s += (s.empty() || isOp(n, ".") || (k > 0 && isOp(fi.nodes[k - 1], ".")) ? "" : " ") +
                         (n.tok.type == T::Ident ? n.tok.up : n.tok.text);
                }
            }
            return s;
        }
        fromList_ = true;
        std::string s = expr(fi.nodes);
        fromList_ = false;
        return s;
    };

    // WHERE: conjuncts, ROWNUM filters and (+) outer joins.
    long long limit = -1;
    // limit stays -1 when no ROWNUM filter was found; 0 and above becomes a LIMIT.
    std::vector<Nodes> plainConds;
    std::map<std::string, std::vector<Nodes>> joinConds;   // optional table -> its ON conditions
    std::map<std::string, std::set<std::string>> joinDeps;  // optional table -> tables it needs
    if (whereAt != nodes.size()) {
        Nodes where = range(whereAt + 1, clauseEnd(whereAt));
        // A top-level OR keeps the whole WHERE as one conjunct, so no ROWNUM filter or (+) join is
        // taken out of it.
        bool topOr = std::any_of(where.begin(), where.end(), [](const Node& n) { return isKw(n, "OR"); });
        std::vector<Nodes> conjuncts;
        if (topOr) {
            conjuncts.push_back(where);
        } else {
            conjuncts.emplace_back();
            // The AND after BETWEEN belongs to it: "a BETWEEN 1 AND 5 AND b = 2" gives the two
            // conjuncts "a BETWEEN 1 AND 5" and "b = 2".
            bool inBetween = false;
            for (const auto& n : where) {
                if (isKw(n, "BETWEEN")) inBetween = true;
                if (isKw(n, "AND")) {
                    if (inBetween) inBetween = false;
                    else { conjuncts.emplace_back(); continue; }
                }
                conjuncts.back().push_back(n);
            }
        }
        for (auto& c : conjuncts) {
            if (c.empty()) throw DatabaseError("empty condition in WHERE");
            // ROWNUM = n, ROWNUM <= n, ROWNUM < n (either side).
            if (c.size() == 3 && (isKw(c[0], "ROWNUM") || isKw(c[2], "ROWNUM"))) {
                bool left = isKw(c[0], "ROWNUM");
                const Node& num = left ? c[2] : c[0];
                std::string op = c[1].group ? "" : c[1].tok.text;
                // With ROWNUM on the right the comparison is mirrored, so "5 >= ROWNUM" is read as
                // ROWNUM <= 5. Other operators on the right become "?", and the numeric step below
                // then refuses them.
                if (!left) {
                    if (op == ">=") op = "<=";
                    else if (op == ">") op = "<";
                    else if (op != "=") op = "?";
                }
                if (!num.group && num.tok.type == T::Number) {
                    long long v = std::stoll(num.tok.text);
                    long long lim = -2;
                    // Worked values: ROWNUM <= 10 gives 10, ROWNUM < 10 gives 9, ROWNUM = 1 gives
                    // 1, ROWNUM = 3 gives 0, and a negative bound gives 0. With several filters
                    // the smallest limit wins; any other operator leaves lim at -2 and is refused.
                    if (op == "=") lim = v == 1 ? 1 : 0;  // ROWNUM = n > 1 never holds in Oracle
                    else if (op == "<=") lim = std::max(0LL, v);
                    else if (op == "<") lim = std::max(0LL, v - 1);
                    if (lim >= 0) {
                        limit = limit < 0 ? lim : std::min(limit, lim);
                        continue;
                    }
                }
                unsupported("ROWNUM condition '" + rawText(c) + "'");
            }
            // ROWNUM anywhere else in a condition is refused, including inside its sub-selects.
            if (containsRownum(c)) unsupported("ROWNUM condition '" + rawText(c) + "'");
            // Exactly one qualified table may carry the marks, and it must be in this FROM list.
            // The conjunct becomes one of that table's ON conditions, and the other qualifiers in
            // it become dependencies: "a.id = b.id(+)" gives joinConds[B] = [the condition] and
            // joinDeps[B] = {A}.
            if (hasOuterMark(c)) {
                if (topOr) unsupported("(+) together with OR");
                std::set<std::string> marked, plain;
                bool unq = false;
                qualifiers(c, marked, plain, unq);
                if (unq) unsupported("(+) on a column without its table alias: '" + rawText(c) + "'");
                if (marked.size() != 1) unsupported("(+) on columns of more than one table: '" + rawText(c) + "'");
                const std::string& opt = *marked.begin();
                bool known = std::any_of(from.begin(), from.end(), [&](const FromItem& f) { return f.key == opt; });
                if (!known) unsupported("(+) on a table that is not in this FROM list: " + opt);
                plain.erase(opt);
                joinConds[opt].push_back(c);
                joinDeps[opt].insert(plain.begin(), plain.end());
                continue;
            }
            plainConds.push_back(c);
        }
    }
    // Oracle applies ROWNUM to rows before aggregating them, which a LIMIT after the aggregate
    // would not reproduce.
    if (limit >= 0 && aggregate) unsupported("ROWNUM filter on an aggregate query");

    if (!from.empty()) {
        out += " FROM ";
        std::set<std::string> placed;
        std::string fromText;
        // Tables without (+) conditions come first, comma-joined in FROM order; the optional ones
        // follow as LEFT JOINs.
        for (const auto& fi : from) {
            if (joinConds.count(fi.key)) continue;
            fromText += (fromText.empty() ? "" : ", ") + emitFromItem(fi);
            placed.insert(fi.key);
        }
        if (fromText.empty()) unsupported("outer join in which every table is optional");
        // Optional tables, each once every table its conditions need is placed.
        size_t remaining = joinConds.size();
        // Each pass places every optional table whose dependencies in this FROM list are already
        // placed. A dependency outside the list, such as an alias of an enclosing query, does not
        // hold a table back. A pass that places nothing means the dependencies form a cycle.
        while (remaining > 0) {
            bool progress = false;
            for (const auto& fi : from) {
                if (!joinConds.count(fi.key) || placed.count(fi.key)) continue;
                bool ready = true;
                for (const auto& d : joinDeps[fi.key])
                    if (!placed.count(d) && std::any_of(from.begin(), from.end(), [&](const FromItem& f) { return f.key == d; }))
                        ready = false;
                if (!ready) continue;
                std::string on;
                stripOuter_ = true;
                for (const auto& c : joinConds[fi.key]) on += (on.empty() ? "" : " AND ") + expr(c);
                stripOuter_ = false;
                // Example: FROM a, b WHERE a.id = b.id(+) gives FROM A LEFT JOIN B ON A.ID = B.ID;
                // several conditions for one table are joined by AND.
                fromText += " LEFT JOIN " + emitFromItem(fi) + " ON " + on;
                placed.insert(fi.key);
                --remaining;
                progress = true;
            }
            if (!progress) unsupported("circular (+) outer joins");
        }
        out += fromText;
    }
    if (!plainConds.empty()) {
        out += " WHERE ";
        // With more than one condition, each is parenthesised before the ANDs join them, so an OR
        // inside one cannot bind across the others.
        for (size_t k = 0; k < plainConds.size(); ++k)
            out += (k ? " AND " : "") + (plainConds.size() > 1 ? "(" + expr(plainConds[k]) + ")" : expr(plainConds[k]));
    }
    // GROUP BY and ORDER BY contents start two nodes after their keyword, past BY; HAVING starts
    // one node after.
    if (groupAt != nodes.size()) out += " GROUP BY " + expr(range(groupAt + 2, clauseEnd(groupAt)));
    if (havingAt != nodes.size()) out += " HAVING " + expr(range(havingAt + 1, clauseEnd(havingAt)));
    if (orderAt != nodes.size()) out += " ORDER BY " + orderBy(range(orderAt + 2, clauseEnd(orderAt)));
    // SQLite takes LIMIT only at the end of a compound select, so a limited branch that is not the
    // last is wrapped as a sub-select.
    if (limit >= 0) {
        out += " LIMIT " + std::to_string(limit);
        if (inCompound) out = "SELECT * FROM (" + out + ")";
    }
    // At most one row comes from an aggregate without GROUP BY or from a LIMIT of 0 or 1; query()
    // clears this again for compounds.
    singleRow_ = (aggregate && groupAt == nodes.size()) || (limit >= 0 && limit <= 1);
    return out;
}

// Splits at top-level set operators, turns MINUS into EXCEPT and appends a following ALL. A branch
// that is only a parenthesised query is wrapped as SELECT * FROM (...). Only branches before the
// last are told they are inside a compound.
std::string Translator::query(const Nodes& nodes) {
    if (nodes.empty()) throw DatabaseError("empty query");
    // startsQuery accepts WITH, but a WITH query is refused here, so it also cannot appear as a
    // sub-select.
    if (isKw(nodes[0], "WITH")) unsupported("WITH clause");
    // Compound queries: split at top-level set operators.
    std::vector<Nodes> parts(1);
    std::vector<std::string> ops;
    for (size_t i = 0; i < nodes.size(); ++i) {
        const Node& n = nodes[i];
        if (isKw(n, "UNION") || isKw(n, "MINUS") || isKw(n, "INTERSECT") || isKw(n, "EXCEPT")) {
            std::string op = n.tok.up == "MINUS" ? "EXCEPT" : n.tok.up;
            if (i + 1 < nodes.size() && isKw(nodes[i + 1], "ALL")) {
                op += " ALL";
                ++i;
            }
            ops.push_back(op);
            parts.emplace_back();
            continue;
        }
        parts.back().push_back(n);
    }
    bool compound = parts.size() > 1;
    std::string out;
    for (size_t k = 0; k < parts.size(); ++k) {
        const Nodes& p = parts[k];
        if (p.empty()) throw DatabaseError("empty branch of a compound query");
        std::string branch;
        if (p.size() == 1 && p[0].group && startsQuery(p[0].kids)) branch = "SELECT * FROM (" + query(p[0].kids) + ")";
        else if (isKw(p[0], "SELECT")) branch = simpleSelect(p, compound && k + 1 < parts.size());
        else throw DatabaseError("expected SELECT, found '" + rawText(Nodes(p.begin(), p.begin() + 1)) + "'");
        if (k > 0) out += " " + ops[k - 1] + " ";
        out += branch;
    }
    if (compound) singleRow_ = false;
    return out;
}

// ---------------------------------------------------------------------------------------
// INSERT and UPDATE with every stored value checked against its column

std::string Translator::stored(const std::string& value, const std::string& schema, const std::string& table,
                               const std::string& column, bool update) {
    // The catalog gives a rule id for the column, and a negative id means the column is unknown. A
    // known column gets its value wrapped in ora_store with that id, so the check happens when the
    // row is stored.
    int id = catalog->storeRule(schema, table, column, update);
    if (id < 0) return value;  // no such column: SQLite names it
    return "ora_store(" + value + ", " + std::to_string(id) + ")";
}

// How many times a parameter appears in a statement.
int paramUses(const Nodes& nodes, const std::string& name) {
    // Counts every occurrence of the parameter, inside groups too.
    int n = 0;
    for (const auto& node : nodes)
        n += node.group ? paramUses(node.kids, name) : (node.tok.type == T::Param && node.tok.text == name);
    return n;
}

// The name of a column as a list or a SET clause gives it (A.COL, COL, "COL").
std::optional<std::string> columnName(const Nodes& nodes) {
    // Accepts COL, "COL" or Q.COL and returns the bare name: A.col gives COL, and "Col" gives Col
    // with its quotes removed. Any other shape gives nullopt, and the caller then uses the plain
    // translation.
    if (nodes.empty() || nodes.back().group) return std::nullopt;
    if (nodes.size() != 1 && !(nodes.size() == 3 && isOp(nodes[1], "."))) return std::nullopt;
    const Tok& t = nodes.back().tok;
    if (t.type == T::Ident) return t.up;
    if (t.type == T::QIdent) return t.text.substr(1, t.text.size() - 2);
    return std::nullopt;
}

// INSERT INTO S.T [alias] [(columns)] VALUES (...) | SELECT ...; nullopt for another form.
std::optional<std::string> Translator::checkedInsert(const Nodes& nodes) {
    // Expects INSERT INTO S . T with both parts plain names. Any other shape, or a table the
    // catalog does not know, gives nullopt, so statement() falls back to the plain translation.
    if (nodes.size() < 6 || !isKw(nodes[1], "INTO") || nodes[2].group || nodes[4].group || !isOp(nodes[3], ".") ||
        nodes[2].tok.type != T::Ident || nodes[4].tok.type != T::Ident)
        return std::nullopt;
    const std::string schema = nodes[2].tok.up, table = nodes[4].tok.up;
    const std::vector<std::string>* all = catalog->columns(schema, table);
    if (!all) return std::nullopt;
    size_t i = 5;
    std::string target = schema + "." + table;
    // An optional alias follows the table name and is kept in the target text.
    if (i < nodes.size() && !nodes[i].group && nodes[i].tok.type == T::Ident && !reserved().count(nodes[i].tok.up))
        target += " " + nodes[i++].tok.text;
    std::vector<std::string> cols;
    // A group that is not a query is the column list. Without one, every catalog column is used in
    // catalog order.
    if (i < nodes.size() && nodes[i].group && !startsQuery(nodes[i].kids)) {
        for (const auto& c : splitOn(nodes[i].kids, ",")) {
            auto name = columnName(c);
            if (!name) return std::nullopt;
            cols.push_back(*name);
        }
        ++i;
    } else {
        cols = *all;
    }
    // A required column the INSERT leaves out gets an explicit NULL, refused with Oracle's
    // error even where the table (made by an older build) does not declare it NOT NULL.
    std::vector<std::string> missing;
    for (const auto& r : *catalog->requiredColumns(schema, table))
        if (std::find(cols.begin(), cols.end(), r) == cols.end()) missing.push_back(r);
    std::string colList;
    for (const auto& c : cols) colList += (colList.empty() ? "" : ", ") + quoteName(c);
    for (const auto& c : missing) colList += ", " + quoteName(c);
    std::string missingValues;
    // Each left-out required column is appended to every row as a checked NULL.
    for (const auto& c : missing) missingValues += ", " + stored("NULL", schema, table, c, false);
    // The VALUES form must end the statement with exactly one value group.
    if (i + 2 == nodes.size() && isKw(nodes[i], "VALUES") && nodes[i + 1].group) {
        auto values = splitOn(nodes[i + 1].kids, ",");
        if (values.size() != cols.size()) return std::nullopt;  // SQLite reports the mismatch
        std::string out;
        for (size_t k = 0; k < values.size(); ++k) {
            const Nodes& v = values[k];
            int id = -1;
            // Only for a lone parameter used nowhere else in the statement, and only when
            // translate() asked for bind-time checks. Statements inside PL/SQL blocks therefore
            // always check their values in SQL.
            if (checkParamsOnBind && v.size() == 1 && !v[0].group && v[0].tok.type == T::Param &&
                paramUses(nodes, v[0].tok.text) == 1)
                id = catalog->storeRule(schema, table, cols[k], false);
            if (id >= 0) {
                paramRules.push_back({v[0].tok.text, id, cols[k]});
                out += (k ? ", :" : ":") + v[0].tok.text;
            } else {
                out += (k ? ", " : "") + stored(expr(v), schema, table, cols[k], false);
            }
        }
        // insertSchema and insertTable are set only for the VALUES form, not for INSERT ...
        // SELECT.
        insertSchema = schema;
        insertTable = table;
        return "INSERT INTO " + target + " (" + colList + ") VALUES (" + out + missingValues + ")";
    }
    Nodes source(nodes.begin() + static_cast<long>(i), nodes.end());
    // A source query in parentheses is unwrapped.
    if (source.size() == 1 && source[0].group && startsQuery(source[0].kids)) source = source[0].kids;
    if (!startsQuery(source)) return std::nullopt;
    // The rows of the query, named v0..vn by a common table expression, each value checked.
    std::string names, values;
    // Example with the columns A and B: WITH ora_ins__(v0, v1) AS (query) INSERT INTO S.T ("A",
    // "B") SELECT ora_store(v0, id), ora_store(v1, id) FROM ora_ins__. The query must give one
    // column per listed column.
    for (size_t k = 0; k < cols.size(); ++k) {
        std::string v = "v" + std::to_string(k);
        names += (k ? ", " : "") + v;
        values += (k ? ", " : "") + stored(v, schema, table, cols[k], false);
    }
    return "WITH ora_ins__(" + names + ") AS (" + query(source) + ") INSERT INTO " + target + " (" + colList +
           ") SELECT " + values + missingValues + " FROM ora_ins__";
}

// UPDATE S.T [alias] SET col = value, ... [WHERE ...]; nullopt for another form.
std::optional<std::string> Translator::checkedUpdate(const Nodes& nodes) {
    // Expects UPDATE S . T with plain names, a table the catalog knows, an optional alias and SET.
    // Otherwise it gives nullopt and the plain translation is used.
    if (nodes.size() < 6 || nodes[1].group || nodes[3].group || !isOp(nodes[2], ".") || nodes[1].tok.type != T::Ident ||
        nodes[3].tok.type != T::Ident)
        return std::nullopt;
    const std::string schema = nodes[1].tok.up, table = nodes[3].tok.up;
    if (!catalog->columns(schema, table)) return std::nullopt;
    size_t i = 4;
    std::string target = schema + "." + table;
    if (!nodes[i].group && nodes[i].tok.type == T::Ident && !reserved().count(nodes[i].tok.up))
        target += " " + nodes[i++].tok.text;
    if (i >= nodes.size() || !isKw(nodes[i], "SET")) return std::nullopt;
    // The first top-level WHERE ends the SET list; a WHERE inside a sub-select sits in a group and
    // is not seen.
    size_t whereAt = i + 1;
    while (whereAt < nodes.size() && !isKw(nodes[whereAt], "WHERE")) ++whereAt;
    std::string sets;
    for (const auto& a : splitOn(Nodes(nodes.begin() + static_cast<long>(i) + 1, nodes.begin() + static_cast<long>(whereAt)), ",")) {
        // Each assignment splits at its first top-level '='. A left side that is not a single
        // column, such as (a, b) = (...), sends the whole statement to the plain translation.
        auto eq = std::find_if(a.begin(), a.end(), [](const Node& n) { return isOp(n, "="); });
        if (eq == a.end()) return std::nullopt;
        Nodes lhs(a.begin(), eq), rhs(eq + 1, a.end());
        auto column = columnName(lhs);
        if (!column || rhs.empty()) return std::nullopt;
        sets += (sets.empty() ? "" : ", ") + expr(lhs) + " = " + stored(expr(rhs), schema, table, *column, true);
    }
    std::string out = "UPDATE " + target + " SET " + sets;
    // The WHERE keyword and everything after it go through expr, so sub-selects there get the same
    // value handling as elsewhere.
    if (whereAt < nodes.size()) out += " " + expr(Nodes(nodes.begin() + static_cast<long>(whereAt), nodes.end()));
    return out;
}

// Dispatches on the first word and needs a non-empty list, which every caller provides. The
// checked INSERT and UPDATE forms are tried first when a catalog is set.
std::string Translator::statement(const Nodes& nodes) {
    const std::string first = nodes[0].group ? "(" : nodes[0].tok.up;
    if (first == "SELECT" || first == "WITH" || first == "(") {
        if (first == "(") unsupported("statement starting with a parenthesis");
        return query(nodes);
    }
    if (catalog && first == "INSERT")
        if (auto checked = checkedInsert(nodes)) return *checked;
    if (catalog && first == "UPDATE")
        if (auto checked = checkedUpdate(nodes)) return *checked;
    if (first == "INSERT") {
        // INSERT INTO t (cols) VALUES (...)  |  INSERT INTO t (cols) SELECT ...
        for (size_t i = 1; i < nodes.size(); ++i) {
            // For INSERT ... SELECT, the part before SELECT goes through expr's INTO handling and
            // the rest through query(), so the source gets full select translation.
            if (isKw(nodes[i], "SELECT")) {
                return expr(Nodes(nodes.begin(), nodes.begin() + i)) + " " + query(Nodes(nodes.begin() + i, nodes.end()));
            }
        }
        return expr(nodes);
    }
    // UPDATE and DELETE are translated by expr as a whole; sub-selects in them are handled by
    // expr's group case.
    if (first == "UPDATE" || first == "DELETE") return expr(nodes);
    unsupported("statement " + first);
}

// ---------------------------------------------------------------------------------------
// PL/SQL blocks

std::vector<PlStatement> Translator::blockBody(const Nodes& nodes, size_t& i, std::initializer_list<const char*> stops) {
    // Reads statements until the keyword at i is one of `stops` or the nodes run out, and leaves i
    // on the stop for the caller to check. It handles IF chains, nested BEGIN blocks, NULL,
    // INSERT, UPDATE, DELETE, and ':=' into a parameter; anything else is refused.
    std::vector<PlStatement> out;
    auto atStop = [&]() {
        for (const char* s : stops)
            if (isKw(nodes[i], s)) return true;
        return false;
    };
    auto expectSemicolon = [&]() {
        if (i >= nodes.size() || !isOp(nodes[i], ";")) throw DatabaseError("PL/SQL: ';' expected");
        ++i;
    };
    while (i < nodes.size() && !atStop()) {
        const Node& n = nodes[i];
        if (isKw(n, "IF")) {
            PlStatement st;
            st.kind = PlStatement::Kind::If;
            // Each IF or ELSIF condition runs up to the next THEN at this level, and its body runs
            // up to ELSIF, ELSE or END; ELSIF loops back for another branch.
            for (;;) {
                ++i;  // past IF / ELSIF
                size_t thenAt = i;
                while (thenAt < nodes.size() && !isKw(nodes[thenAt], "THEN")) ++thenAt;
                if (thenAt >= nodes.size()) throw DatabaseError("PL/SQL: THEN expected");
                inCondition = true;
                std::string cond = expr(Nodes(nodes.begin() + i, nodes.begin() + thenAt));
                inCondition = false;
                i = thenAt + 1;
                auto body = blockBody(nodes, i, {"ELSIF", "ELSE", "END"});
                st.branches.emplace_back(cond, std::move(body));
                if (i >= nodes.size()) throw DatabaseError("PL/SQL: END IF expected");
                if (isKw(nodes[i], "ELSIF")) continue;
                if (isKw(nodes[i], "ELSE")) {
                    ++i;
                    st.elseBody = blockBody(nodes, i, {"END"});
                }
                break;
            }
            // The chain must close with END IF followed by ';'.
            if (i + 1 >= nodes.size() || !isKw(nodes[i], "END") || !isKw(nodes[i + 1], "IF"))
                throw DatabaseError("PL/SQL: END IF expected");
            i += 2;
            expectSemicolon();
            out.push_back(std::move(st));
        } else if (isKw(n, "BEGIN")) {
            ++i;
            PlStatement st;
            st.kind = PlStatement::Kind::Block;
            // A nested block closes at END followed by ';'; nothing may stand between them.
            st.body = blockBody(nodes, i, {"END", "EXCEPTION"});
            if (i < nodes.size() && isKw(nodes[i], "EXCEPTION")) unsupported("PL/SQL EXCEPTION handlers");
            if (i >= nodes.size()) throw DatabaseError("PL/SQL: END expected");
            ++i;
            expectSemicolon();
            out.push_back(std::move(st));
        } else if (isKw(n, "NULL")) {
            ++i;
            expectSemicolon();
            // NULL; adds a default-constructed statement.
            out.push_back(PlStatement{});
        } else if (isKw(n, "INSERT") || isKw(n, "UPDATE") || isKw(n, "DELETE")) {
            // A data statement runs to the next top-level ';' and is translated by statement()
            // with this translator, so any paramRules it adds stay on the Translator and are not
            // copied into the block's Translation.
            size_t end = i;
            while (end < nodes.size() && !isOp(nodes[end], ";")) ++end;
            PlStatement st;
            st.kind = PlStatement::Kind::Sql;
            st.sql = statement(Nodes(nodes.begin() + i, nodes.begin() + end));
            i = end;
            expectSemicolon();
            out.push_back(std::move(st));
        } else if (!n.group && n.tok.type == T::Param && i + 1 < nodes.size() && isOp(nodes[i + 1], ":=")) {
            // An output parameter takes a value (":ROWS := SQL%ROWCOUNT;"); the caller reads it back.
            size_t end = i + 2;
            while (end < nodes.size() && !isOp(nodes[end], ";")) ++end;
            if (end == i + 2) throw DatabaseError("PL/SQL: a value is expected after ':='");
            PlStatement st;
            st.kind = PlStatement::Kind::Assign;
            st.target = n.tok.text;
            inCondition = true;  // SQL%ROWCOUNT and the other SQL% attributes are allowed here
            // The value is evaluated as a one-column SELECT: ":ROWS := SQL%ROWCOUNT" gives target
            // ROWS and the SQL "SELECT :" followed by the row-count parameter name.
            st.sql = "SELECT " + expr(Nodes(nodes.begin() + i + 2, nodes.begin() + end));
            inCondition = false;
            i = end;
            expectSemicolon();
            out.push_back(std::move(st));
        } else {
            unsupported("PL/SQL statement starting with '" + (n.group ? std::string("(") : n.tok.text) + "'");
        }
    }
    return out;
}

// Statement kinds told by their first words.
bool startsWith(const Nodes& nodes, std::initializer_list<const char*> words) {
    // True when the nodes begin with these keywords in this order; an empty word list always
    // matches.
    size_t k = 0;
    for (const char* w : words) {
        if (k >= nodes.size() || !isKw(nodes[k], w)) return false;
        ++k;
    }
    return true;
}

}  // namespace

// Checks run in this order: BEGIN blocks, DECLARE (refused), definitions passed through,
// single-statement checks, SET ROLE ignored, CREATE SEQUENCE read, COMMIT, ROLLBACK and MERGE
// refused, the sequence-draw form, and finally one statement with bind-time parameter checks.
Translation translate(const std::string& oracleSql, Catalog* catalog) {
    Nodes nodes = parse(oracleSql);
    Translation tr;
    if (nodes.empty()) throw DatabaseError("empty SQL statement");
    Translator t;
    t.catalog = catalog;
    if (startsWith(nodes, {"BEGIN"})) {
        size_t i = 1;
        tr.kind = Translation::Kind::Block;
        // Only an optional ';' may follow the block's END.
        tr.block = t.blockBody(nodes, i, {"END", "EXCEPTION"});
        if (i < nodes.size() && isKw(nodes[i], "EXCEPTION")) unsupported("PL/SQL EXCEPTION handlers");
        if (i >= nodes.size()) throw DatabaseError("PL/SQL: END expected");
        ++i;
        if (i < nodes.size() && isOp(nodes[i], ";")) ++i;
        if (i != nodes.size()) throw DatabaseError("PL/SQL: text after the block's END");
        return tr;
    }
    if (startsWith(nodes, {"DECLARE"})) unsupported("PL/SQL DECLARE section");
    // Definitions (triggers included, which hold ";" of their own) pass through as written:
    // the types NUMBER, VARCHAR2, DATE and CLOB are valid on the embedded engine.
    if ((startsWith(nodes, {"CREATE"}) && !startsWith(nodes, {"CREATE", "SEQUENCE"})) || startsWith(nodes, {"DROP"}) ||
        startsWith(nodes, {"ALTER"})) {
        tr.sql = oracleSql;
        tr.definition = true;
        // Trailing white space and semicolons are stripped, so "...;\n" ends at "...".
        while (!tr.sql.empty() && (std::isspace(static_cast<unsigned char>(tr.sql.back())) || tr.sql.back() == ';'))
            tr.sql.pop_back();
        // SQLite takes numbers only between a type's parentheses: VARCHAR2(20 CHAR) is kept as
        // VARCHAR2 CHAR(20), which column_rules.h reads back as the same length semantics.
        static const std::regex lengthSemantics(R"(\b(N?VARCHAR2?|N?CHAR)\s*\(\s*(\d+)\s+(CHAR|BYTE)\s*\))",
                                                std::regex::icase);
        // The matched words keep their case, so varchar2(10 byte) becomes varchar2 byte(10).
        tr.sql = std::regex_replace(tr.sql, lengthSemantics, "$1 $3($2)");
        // Oracle names an index's table with its schema ("CREATE INDEX S.IX ON S.T (...)");
        // SQLite puts the index in the schema of its name and takes the table unqualified.
        if (startsWith(nodes, {"CREATE", "INDEX"}) || startsWith(nodes, {"CREATE", "UNIQUE", "INDEX"})) {
            static const std::regex onSchema(R"((\bON\s+)[A-Za-z_][A-Za-z0-9_$#]*\s*\.\s*)", std::regex::icase);
            // Only the first ON followed by a qualified name is rewritten: CREATE INDEX S.IX ON
            // S.T (A) becomes CREATE INDEX S.IX ON T (A).
            tr.sql = std::regex_replace(tr.sql, onSchema, "$1", std::regex_constants::format_first_only);
        }
        return tr;
    }
    // A trailing ";" is allowed for single statements.
    if (isOp(nodes.back(), ";")) nodes.pop_back();
    // After one trailing ';' has been removed, any other top-level ';' means several statements. A
    // ';' inside parentheses is refused later by expr.
    for (const auto& n : nodes)
        if (isOp(n, ";")) throw DatabaseError("more than one statement in one call");
    // SET ROLE gives a Translation of kind Ignored with no SQL.
    if (startsWith(nodes, {"SET", "ROLE"})) {
        tr.kind = Translation::Kind::Ignored;
        return tr;
    }
    // Schema and name are nodes 2 and 4. START WITH and INCREMENT BY are read anywhere after them,
    // each with an optional minus sign, so "INCREMENT BY -1" gives -1; other options are skipped.
    if (startsWith(nodes, {"CREATE", "SEQUENCE"})) {
        tr.kind = Translation::Kind::CreateSequence;
        if (nodes.size() < 5 || !isOp(nodes[3], ".")) throw DatabaseError("CREATE SEQUENCE needs schema.name");
        tr.sequenceSchema = nodes[2].tok.up;
        tr.sequenceName = nodes[4].tok.up;
        for (size_t i = 5; i < nodes.size(); ++i) {
            auto num = [&](size_t k) {
                bool neg = k < nodes.size() && isOp(nodes[k], "-");
                if (neg) ++k;
                if (k >= nodes.size() || nodes[k].tok.type != T::Number) throw DatabaseError("CREATE SEQUENCE: number expected");
                return (neg ? -1 : 1) * std::stod(nodes[k].tok.text);
            };
            if (isKw(nodes[i], "START") && i + 1 < nodes.size() && isKw(nodes[i + 1], "WITH")) tr.sequenceStart = num(i + 2);
            else if (isKw(nodes[i], "INCREMENT") && i + 1 < nodes.size() && isKw(nodes[i + 1], "BY")) tr.sequenceIncrement = num(i + 2);
        }
        return tr;
    }
    if (startsWith(nodes, {"COMMIT"}) || startsWith(nodes, {"ROLLBACK"}))
        unsupported(nodes[0].tok.up + " as a statement (use the connection's commit and rollback)");
    if (startsWith(nodes, {"MERGE"})) unsupported("MERGE");
    // "SELECT S.SQ.NEXTVAL FROM DUAL CONNECT BY LEVEL <= n": n values of a sequence in one
    // statement, the row generator used to draw keys in blocks. Only this form of CONNECT BY
    // is taken; the rows come from a counting query instead of DUAL.
    if (nodes.size() == 13 && isKw(nodes[0], "SELECT") && isOp(nodes[2], ".") && isOp(nodes[4], ".") &&
        isKw(nodes[5], "NEXTVAL") && isKw(nodes[6], "FROM") && isKw(nodes[7], "DUAL") && isKw(nodes[8], "CONNECT") &&
        isKw(nodes[9], "BY") && isKw(nodes[10], "LEVEL") && isOp(nodes[11], "<=") && !nodes[12].group &&
        nodes[12].tok.type == T::Number) {
        // Only this exact 13-node shape is taken, with a literal n that must be whole and from 1
        // to 100000.
        const double count = std::stod(nodes[12].tok.text);
        if (count < 1 || count > 100000 || count != std::floor(count))
            throw DatabaseError("CONNECT BY LEVEL <= n needs a whole n from 1 to 100000");
        // The first eight nodes, SELECT S.SQ.NEXTVAL FROM DUAL, are translated normally. Their
        // text must end in " FROM DUAL", which is swapped for the recursive counter: for n = 3 the
        // result is WITH RECURSIVE ora_level(LVL) AS (... WHERE LVL < 3) SELECT ora_nextval('S',
        // 'SQ') AS "NEXTVAL" FROM ora_level, which gives three rows.
        const Nodes draw(nodes.begin(), nodes.begin() + 8);
        std::string select = t.statement(draw);
        const std::string fromDual = " FROM DUAL";
        if (select.size() < fromDual.size() || select.compare(select.size() - fromDual.size(), fromDual.size(), fromDual) != 0)
            throw DatabaseError("unexpected translation of a sequence draw: " + select);
        select.replace(select.size() - fromDual.size(), fromDual.size(), " FROM ora_level");
        tr.sql = "WITH RECURSIVE ora_level(LVL) AS (SELECT 1 UNION ALL SELECT LVL + 1 FROM ora_level WHERE LVL < " +
                 nodes[12].tok.text + ") " + select;
        return tr;
    }
    // Only this single-statement path records paramRules and the INSERT target; blocks never set
    // checkParamsOnBind.
    t.checkParamsOnBind = true;
    tr.sql = t.statement(nodes);
    tr.paramRules = std::move(t.paramRules);
    tr.insertSchema = std::move(t.insertSchema);
    tr.insertTable = std::move(t.insertTable);
    // True only for an INSERT that ends with VALUES and one group; INSERT ... SELECT gives false.
    tr.singleRowInsert = startsWith(nodes, {"INSERT"}) && nodes.size() >= 2 && isKw(nodes[nodes.size() - 2], "VALUES") &&
                         nodes.back().group;
    return tr;
}

// Works on tokens, so a ';' inside a literal, quoted name or comment never splits. Each piece runs
// from its first token through its ';', and text after the last ';' is kept as a final piece. An
// empty script gives no pieces.
std::vector<std::string> splitScript(const std::string& script) {
    auto toks = tokenize(script);
    std::vector<std::string> out;
    size_t stmtBegin = std::string::npos;
    int depth = 0;
    bool block = false;
    for (size_t i = 0; i < toks.size(); ++i) {
        const Tok& t = toks[i];
        if (stmtBegin == std::string::npos) {
            stmtBegin = t.begin;
            // A piece that starts with BEGIN or DECLARE is a block, and its inner ';' do not split
            // it.
            block = t.type == T::Ident && (t.up == "BEGIN" || t.up == "DECLARE");
            depth = 0;
        }
        // BEGIN and CASE open a level and END closes one, except END IF and END LOOP. "BEGIN IF x
        // THEN NULL; END IF; END;" reaches depth 0 only at the final END, so it stays one piece.
        if (t.type == T::Ident) {
            if (t.up == "BEGIN" || t.up == "CASE") ++depth;
            else if (t.up == "END" && !(i + 1 < toks.size() && (toks[i + 1].up == "IF" || toks[i + 1].up == "LOOP")))
                --depth;
        }
        if (t.type == T::Op && t.text == ";" && (!block || depth <= 0)) {
            out.push_back(script.substr(stmtBegin, t.end - stmtBegin));
            stmtBegin = std::string::npos;
        }
    }
    if (stmtBegin != std::string::npos) out.push_back(script.substr(stmtBegin));
    return out;
}

}  // namespace vel::db::oracle
