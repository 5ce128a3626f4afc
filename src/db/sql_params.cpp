/*
 * Rewrites a statement's :NAME parameters into "?" markers in one left-to-right scan, copying
 * quoted texts, quoted names and comments through unchanged so that a colon inside them is not
 * taken for a parameter.
 */
#include "db/sql_params.h"

#include <algorithm>
#include <cctype>

#include "common/text.h"

namespace vel::db {

// Letters, digits, '_', '$' and '#' continue a parameter name.
static bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#';
}

PositionalSql toPositional(const std::string& sql) {
    PositionalSql out;
    out.sql.reserve(sql.size());
    size_t i = 0, n = sql.size();
    while (i < n) {
        char c = sql[i];
        if (c == '\'' || c == '"') {  // quoted text or name; doubled quote is an escaped quote
            size_t j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    // A doubled quote stays inside the text; for example, 'it''s' is one text.
                    if (j + 1 < n && sql[j + 1] == c) { j += 2; continue; }
                    break;
                }
                ++j;
            }
            // An unclosed quote copies everything through to the end of the statement.
            j = std::min(j + 1, n);
            out.sql.append(sql, i, j - i);
            i = j;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            // The newline is not copied here; the next pass copies it as plain text.
            size_t j = sql.find('\n', i);
            if (j == std::string::npos) j = n;
            out.sql.append(sql, i, j - i);
            i = j;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            size_t j = sql.find("*/", i + 2);
            j = (j == std::string::npos) ? n : j + 2;
            out.sql.append(sql, i, j - i);
            i = j;
        } else if (c == ':' && i + 1 < n && (std::isalpha(static_cast<unsigned char>(sql[i + 1])) || sql[i + 1] == '_')
                   && !(i > 0 && sql[i - 1] == ':')) {
            // Reached only for a colon followed by a letter or '_' and not preceded by a colon, so
            // ":=" and "::x" are copied as plain text.
            size_t j = i + 1;
            while (j < n && isNameChar(sql[j])) ++j;
            std::string name = upperAscii(sql.substr(i + 1, j - i - 1));
            out.positions.push_back(name);
            // For example, "A = :id OR B = :ID" gives "A = ? OR B = ?", positions ID and ID, and
            // the single name ID.
            if (std::find(out.names.begin(), out.names.end(), name) == out.names.end()) out.names.push_back(name);
            out.sql.push_back('?');
            i = j;
        } else {
            out.sql.push_back(c);
            ++i;
        }
    }
    return out;
}

}  // namespace vel::db
