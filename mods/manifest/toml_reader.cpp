// TOML 1.0 to the letter, and nothing more lenient: every
// fault ends the read with the line it is on. Tables keep the rules on
// defining a table once: a [header] may name a table only once, dotted keys
// may not reach into a table a header defined, and inline tables and array
// values are complete as written.
#include "mods/manifest/toml_reader_internal.h"

#include <charconv>
#include <limits>
#include <stdexcept>

namespace CorvaneV4 {

namespace {
// Bounds on how deep the tree can grow (it is freed recursively): arrays
// and inline tables inside each other, and the parts of one key.
constexpr int k_max_depth = 64;
// Each part of a dotted key can add one level of tables, so this bounds the depth a single key can
// add; a key of exactly 32 parts is still accepted.
constexpr size_t k_max_key_parts = 32;

// These tests take an int because Reader::at gives a byte as 0 to 255, or -1 at the end of the
// text; -1 belongs to none of the classes.
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_bare(int c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-'; }
// Not allowed raw in strings and comments (tab is).
bool is_control(int c) { return (c >= 0 && c < 0x20 && c != '\t') || c == 0x7f; }

// The ranges take 1 to 4 bytes: a lead byte with the length in its top bits, then six bits per
// byte. U+20AC gives E2 82 AC. The caller has already ruled out surrogates and values above
// 0x10FFFF.
void put_utf8(std::string& out, u32 cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Digits of one base with '_' only between two digits.
bool digits_ok(std::string_view d, bool (*digit)(int)) {
    // As the first and last characters must be digits, a '_' found below has a neighbour on both
    // sides, so d[i - 1] and d[i + 1] stay in range. "1__0" fails on the first '_'.
    if (d.empty() || !digit((unsigned char)d.front()) || !digit((unsigned char)d.back())) return false;
    for (size_t i = 0; i < d.size(); ++i) {
        const int c = (unsigned char)d[i];
        if (c == '_') {
            if (!digit((unsigned char)d[i + 1]) || !digit((unsigned char)d[i - 1])) return false;
        } else if (!digit(c)) {
            return false;
        }
    }
    return true;
}

bool is_octal(int c) { return c >= '0' && c <= '7'; }
bool is_binary(int c) { return c == '0' || c == '1'; }

std::string without_underscores(std::string_view d) {
    std::string out;
    for (const char c : d)
        if (c != '_') out += c;
    return out;
}

// n digits at the start of `t` as a number, or -1.
int number_at(std::string_view t, size_t at, size_t n) {
    if (at + n > t.size()) return -1;
    int v = 0;
    for (size_t i = at; i < at + n; ++i) {
        if (!is_digit((unsigned char)t[i])) return -1;
        v = v * 10 + (t[i] - '0');
    }
    return v;
}

bool is_date_at(std::string_view t) {
    // Only the shape is tested, so 2023-99-99 counts as a date here and is refused later by
    // datetime_ok. The length comes first because t[4] and t[7] are read directly.
    return t.size() >= 10 && number_at(t, 0, 4) >= 0 && t[4] == '-' && number_at(t, 5, 2) >= 0 && t[7] == '-' &&
           number_at(t, 8, 2) >= 0;
}

// A one-pass recursive reader over a view of the text, which must outlive it. p_ is the next
// unread byte and line_ the line it is on; the first fault throws and leaves the tree partly
// built. Each value is built apart and then moved into its table, while headers only choose the
// table that later keys go into.
class Reader {
  public:
    explicit Reader(std::string_view text) : s_(text) {}

    // current is the table of the latest header, or the root before the first one. Each pass takes
    // a blank line, a comment, a header or a key with its value; the last two must be followed by
    // the end of the line.
    void document(ManifestTomlValue& root) {
        if (s_.substr(0, 3) == "\xEF\xBB\xBF") p_ = 3;  // a byte-order mark
        ManifestTomlValue* current = &root;
        while (true) {
            whitespace();
            if (at() < 0) break;
            if (newline()) continue;
            if (at() == '#') {
                comment();
                continue;
            }
            if (at() == '[') {
                // A section ends here: tables its dotted keys made are
                // defined now.
                for (ManifestTomlValue* t : pending_) t->declared = true;
                // The list covers one section: a.b = 1 and a.c = 2 may share the table a while
                // their section lasts, but a later [a] then fails as defined twice.
                pending_.clear();
                current = at(1) == '[' ? array_header(root) : table_header(root);
            } else {
                key_value(*current, &pending_, 0);
            }
            end_of_line();
        }
    }

  private:
    std::string_view s_;
    size_t p_ = 0;
    int line_ = 1;
    std::vector<ManifestTomlValue*> pending_;

    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("line " + std::to_string(line_) + ": " + what);
    }
    int at(size_t k = 0) const { return p_ + k < s_.size() ? (unsigned char)s_[p_ + k] : -1; }
    void expect(char c, const char* what) {
        if (at() != (unsigned char)c) fail(std::string("expected ") + what);
        ++p_;
    }
    void whitespace() {
        while (at() == ' ' || at() == '\t') ++p_;
    }
    // LF and CRLF each count as one line break; a lone CR is left unread and ends up as a fault.
    // line_ moves only here, so line breaks must be taken through this method for the line numbers
    // in the messages to hold.
    bool newline() {
        if (at() == '\n') {
            ++p_;
        } else if (at() == '\r' && at(1) == '\n') {
            p_ += 2;
        } else {
            return false;
        }
        ++line_;
        return true;
    }
    // From '#' up to the line break (not taken).
    void comment() {
        while (at() >= 0 && at() != '\n') {
            // Stops before a CRLF so that newline takes it as a pair; a CR on its own goes on to
            // the control character test and fails.
            if (at() == '\r' && at(1) == '\n') return;
            if (is_control(at())) fail("control character in a comment");
            ++p_;
        }
    }
    void end_of_line() {
        whitespace();
        if (at() == '#') comment();
        if (at() >= 0 && !newline()) fail("expected the end of the line");
    }
    // White space, comments and line breaks, inside an array.
    void blank_space() {
        while (true) {
            whitespace();
            if (at() == '#') comment();
            if (!newline()) return;
        }
    }

    std::vector<std::string> key() {
        std::vector<std::string> keys;
        while (true) {
            whitespace();
            if (at() == '"') {
                if (at(1) == '"' && at(2) == '"') fail("a multi-line string cannot be a key");
                keys.push_back(single_line_string());
            } else if (at() == '\'') {
                if (at(1) == '\'' && at(2) == '\'') fail("a multi-line string cannot be a key");
                keys.push_back(single_line_string());
            } else {
                const size_t start = p_;
                while (is_bare(at())) ++p_;
                if (p_ == start) fail("expected a key");
                keys.emplace_back(s_.substr(start, p_ - start));
            }
            whitespace();
            if (at() != '.') return keys;
            if (keys.size() == k_max_key_parts) fail("a key of too many parts");
            ++p_;
        }
    }

    static std::string dotted(const std::vector<std::string>& keys, size_t count) {
        std::string out;
        for (size_t i = 0; i < count; ++i) out += (i ? "." : "") + keys[i];
        return out;
    }

    // The table a header's leading keys lead to, made where missing.
    ManifestTomlValue* header_parent(ManifestTomlValue& root, const std::vector<std::string>& keys) {
        ManifestTomlValue* node = &root;
        for (size_t i = 0; i + 1 < keys.size(); ++i) {
            // A missing table is made here without the declared mark, so [a.b] followed by [a] is
            // accepted: the second header is the first to name a itself.
            ManifestTomlValue* child = &node->table[keys[i]];
            if (child->kind == TOML_ARRAY) {
                if (!child->table_array) fail("cannot add a table to the array " + dotted(keys, i + 1));
                // A path through an array of tables means its latest entry: after two [[a]]
                // headers, [a.b] goes into the second. back() has an entry to give, since
                // array_header adds one whenever it makes such an array.
                child = &child->array.back();
            }
            if (child->kind != TOML_TABLE) fail(dotted(keys, i + 1) + " is not a table");
            if (child->frozen) fail("cannot add to the inline table " + dotted(keys, i + 1));
            node = child;
        }
        return node;
    }

    ManifestTomlValue* table_header(ManifestTomlValue& root) {
        ++p_;
        const std::vector<std::string> keys = key();
        expect(']', "']' after the table name");
        ManifestTomlValue* node = &header_parent(root, keys)->table[keys.back()];
        // A missing name was just made as an undeclared table and passes. What fails is a plain
        // value, an array, an inline table, or a table that a header or an earlier section's
        // dotted keys have defined.
        if (node->kind != TOML_TABLE || node->frozen || node->declared)
            fail("table " + dotted(keys, keys.size()) + " is defined twice");
        node->declared = true;
        return node;
    }

    ManifestTomlValue* array_header(ManifestTomlValue& root) {
        p_ += 2;
        const std::vector<std::string> keys = key();
        if (at() != ']' || at(1) != ']') fail("expected ']]' after the table name");
        p_ += 2;
        ManifestTomlValue* parent = header_parent(root, keys);
        // made tells the first [[name]] from later ones. An array written as a value, even an
        // empty one, has no table_array mark and cannot be extended.
        const auto [it, made] = parent->table.try_emplace(keys.back());
        ManifestTomlValue& array = it->second;
        if (made) {
            array.kind = TOML_ARRAY;
            array.table_array = true;
        } else if (array.kind != TOML_ARRAY || !array.table_array) {
            fail(dotted(keys, keys.size()) + " is not an array of tables");
        }
        array.array.emplace_back();
        array.array.back().declared = true;
        return &array.array.back();
    }

    // key = value into `table`; `pending` collects the tables that dotted
    // keys of a section make or extend (null inside an inline table).
    void key_value(ManifestTomlValue& table, std::vector<ManifestTomlValue*>* pending, int depth) {
        const std::vector<std::string> keys = key();
        expect('=', "'=' after a key");
        whitespace();
        ManifestTomlValue value = parse_value(depth);
        ManifestTomlValue* node = &table;
        for (size_t i = 0; i + 1 < keys.size(); ++i) {
            const auto [it, made] = node->table.try_emplace(keys[i]);
            ManifestTomlValue* child = &it->second;
            // try_emplace leaves an existing entry untouched. It can be extended only if it is a
            // table not yet closed; a = {} followed by a.b = 1 fails on the frozen mark.
            if (!made && (child->kind != TOML_TABLE || child->frozen || child->declared))
                fail("cannot add keys to " + dotted(keys, i + 1));
            if (pending) pending->push_back(child);
            node = child;
        }
        if (!node->table.try_emplace(keys.back(), std::move(value)).second)
            fail("key " + dotted(keys, keys.size()) + " is defined twice");
    }

    ManifestTomlValue parse_value(int depth) {
        // Depth grows by one per enclosing array or inline table: a value inside 64 of them is
        // read, one inside 65 is refused. This also bounds the recursion of the reader itself.
        if (depth > k_max_depth) fail("arrays and inline tables nest too deep");
        ManifestTomlValue v;
        const int c = at();
        if (c == '"' || c == '\'') {
            v.kind = TOML_STRING;
            v.text = at(1) == c && at(2) == c ? multi_line_string() : single_line_string();
        } else if (c == '[') {
            array(v, depth + 1);
        } else if (c == '{') {
            inline_table(v, depth + 1);
        } else if (s_.substr(p_, 4) == "true" && !is_bare(at(4))) {
            v.kind = TOML_BOOLEAN;
            v.boolean = true;
            p_ += 4;
        } else if (s_.substr(p_, 5) == "false" && !is_bare(at(5))) {
            v.kind = TOML_BOOLEAN;
            p_ += 5;
        } else if (is_digit(c) || c == '+' || c == '-' || c == 'i' || c == 'n') {
            scalar(v);
        } else {
            fail("expected a value");
        }
        return v;
    }

    void array(ManifestTomlValue& v, int depth) {
        v.kind = TOML_ARRAY;
        v.frozen = true;
        ++p_;
        while (true) {
            blank_space();
            // Testing for ']' at the top accepts both an empty array and a comma after the last
            // value; a comma with no value before it reaches parse_value and fails.
            if (at() == ']') break;
            if (at() < 0) fail("unterminated array");
            v.array.push_back(parse_value(depth));
            blank_space();
            if (at() == ',') {
                ++p_;
            } else if (at() != ']') {
                fail("expected ',' or ']' in an array");
            }
        }
        ++p_;
    }

    void inline_table(ManifestTomlValue& v, int depth) {
        v.kind = TOML_TABLE;
        ++p_;
        whitespace();
        if (at() == '}') {
            ++p_;
        } else {
            while (true) {
                // Only spaces and tabs are skipped between entries, so a line break there is a
                // fault, and so is a comma right before '}', as a key must follow it.
                key_value(v, nullptr, depth);
                whitespace();
                if (at() == '}') {
                    ++p_;
                    break;
                }
                expect(',', "',' or '}' in an inline table");
            }
        }
        // Marking the table itself is enough for the tables that dotted keys made inside it, since
        // they can be reached only through it.
        v.frozen = true;
    }

    u32 hex_escape(int digits) {
        u32 cp = 0;
        for (int i = 0; i < digits; ++i) {
            const int c = at();
            if (!is_hex(c)) fail("bad \\u escape");
            // c | 0x20 turns A-F into a-f, so 'C' gives 12. Eight digits just fit the 32 bits of
            // cp, and the range is checked after the last one.
            cp = cp * 16 + u32(is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10);
            ++p_;
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) fail("escape of a code point that is not a scalar value");
        return cp;
    }

    // After the backslash.
    void escape(std::string& out) {
        const int e = at();
        ++p_;
        switch (e) {
        case 'b': out += '\b'; break;
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'f': out += '\f'; break;
        case 'r': out += '\r'; break;
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case 'u': put_utf8(out, hex_escape(4)); break;
        case 'U': put_utf8(out, hex_escape(8)); break;
        default: fail("unknown escape in a string");
        }
    }

    // A one-line string: basic (escapes) between '"', literal between '\''.
    std::string single_line_string() {
        const int quote = at();
        std::string out;
        ++p_;
        while (true) {
            const int c = at();
            if (c < 0 || c == '\n' || c == '\r') fail("unterminated string");
            ++p_;
            if (c == quote) return out;
            // An escaped quote is taken whole by escape, so the test above does not see it as the
            // end; in a literal string the backslash is plain text.
            if (c == '\\' && quote == '"') {
                escape(out);
            } else {
                if (is_control(c)) fail("control character in a string");
                out += char(c);
            }
        }
    }

    // Up to two quotes may stand right before the closing three.
    bool closing(char quote, std::string& out) {
        size_t n = 0;
        while (n < 6 && at(n) == (unsigned char)quote) ++n;
        if (n < 3) return false;
        if (n > 5) fail("too many quotes at the end of a multi-line string");
        // With five quotes in a row the first two belong to the text and the last three close it:
        // n - 3 is 2.
        out.append(n - 3, quote);
        p_ += n;
        return true;
    }

    // A line break in a multi-line string, kept as a line feed.
    bool string_newline(std::string& out) {
        if (!newline()) return false;
        out += '\n';
        return true;
    }

    // A multi-line string, basic or literal as its quotes say.
    std::string multi_line_string() {
        const char quote = char(at());
        std::string out;
        p_ += 3;
        newline();  // one right after the opening quotes is dropped
        while (true) {
            const int c = at();
            if (c < 0) fail("unterminated multi-line string");
            if (c == quote && closing(quote, out)) return out;
            if (string_newline(out)) continue;
            if (c == '\\' && quote == '"') {
                ++p_;
                // Remembered because white space after the backslash is dropped only when a line
                // break follows; otherwise the read goes back, and a backslash before a space
                // fails as an unknown escape.
                const size_t before = p_;
                whitespace();
                if (newline()) {  // a line-ending backslash: skip to the next text
                    while (true) {
                        whitespace();
                        if (!newline()) break;
                    }
                    continue;
                }
                p_ = before;
                escape(out);
                continue;
            }
            if (is_control(c)) fail("control character in a string");
            out += char(c);
            ++p_;
        }
    }

    // Numbers, dates and times: the run of characters they can hold.
    void scalar(ManifestTomlValue& v) {
        const size_t start = p_;
        const auto token_char = [](int c) { return is_bare(c) || c == '+' || c == '.' || c == ':'; };
        while (token_char(at())) ++p_;
        // A date and a time may be joined by one space.
        if (p_ - start == 10 && is_date_at(s_.substr(start, 10)) && at() == ' ' && is_digit(at(1)) &&
            is_digit(at(2)) && at(3) == ':') {
            ++p_;
            while (token_char(at())) ++p_;
        }
        const std::string_view t = s_.substr(start, p_ - start);
        // A ':' in third place marks a local time such as 07:32:00; no number can hold one.
        if (is_date_at(t) || (t.size() > 2 && t[2] == ':')) {
            v.kind = TOML_DATETIME;
            v.text = std::string(t);
            if (!datetime_ok(t)) fail("invalid date or time " + v.text);
        } else if (!integer(t, v) && !floating(t, v)) {
            fail("invalid value " + std::string(t));
        }
    }

    static bool time_ok(std::string_view t, size_t& i) {
        // number_at checks its own bounds, so a short text gives -1 here; the direct reads of t[i
        // + 2] and t[i + 5] come only after the length test. Second 60 is accepted as a leap
        // second.
        const int h = number_at(t, i, 2), m = number_at(t, i + 3, 2), sec = number_at(t, i + 6, 2);
        if (h < 0 || h > 23 || t.size() < i + 8 || t[i + 2] != ':' || m < 0 || m > 59 || t[i + 5] != ':' || sec < 0 ||
            sec > 60)
            return false;
        i += 8;
        if (i < t.size() && t[i] == '.') {
            const size_t digits = ++i;
            while (i < t.size() && is_digit((unsigned char)t[i])) ++i;
            if (i == digits) return false;
        }
        return true;
    }

    static bool datetime_ok(std::string_view t) {
        size_t i = 0;
        if (!is_date_at(t)) return time_ok(t, i) && i == t.size();  // a local time
        const int year = number_at(t, 0, 4), month = number_at(t, 5, 2), day = number_at(t, 8, 2);
        static const int k_days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        if (month < 1 || month > 12 || day < 1 || day > k_days[month - 1]) return false;
        // The table gives February 29 days, so a 29th needs a leap year here: 2000 passes by the
        // 400 rule, 1900 fails by the 100 rule.
        if (month == 2 && day == 29 && !(year % 4 == 0 && (year % 100 != 0 || year % 400 == 0))) return false;
        if (t.size() == 10) return true;  // a local date
        if (t[10] != 'T' && t[10] != 't' && t[10] != ' ') return false;
        i = 11;
        if (!time_ok(t, i)) return false;
        if (i == t.size()) return true;  // a local date-time
        if ((t[i] == 'Z' || t[i] == 'z') && i + 1 == t.size()) return true;
        if (t[i] != '+' && t[i] != '-') return false;
        const int oh = number_at(t, i + 1, 2), om = number_at(t, i + 4, 2);
        // An offset is exactly six characters, such as +05:30; the length is tested before t[i +
        // 3] is read.
        return i + 6 == t.size() && oh >= 0 && oh <= 23 && t[i + 3] == ':' && om >= 0 && om <= 59;
    }

    // False means the text is not an integer and may still be a float; a well-formed integer
    // outside the signed 64-bit range throws instead, so it is not retried as a float.
    bool integer(std::string_view t, ManifestTomlValue& v) {
        const bool negative = !t.empty() && t[0] == '-';
        const bool sign = !t.empty() && (t[0] == '-' || t[0] == '+');
        std::string_view body = t.substr(sign ? 1 : 0);
        int base = 10;
        bool (*digit)(int) = is_digit;
        if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'o' || body[1] == 'b')) {
            // Bases other than ten take no sign: -0x10 is refused here, and floating then refuses
            // it too.
            if (sign) return false;
            base = body[1] == 'x' ? 16 : body[1] == 'o' ? 8 : 2;
            digit = base == 16 ? is_hex : base == 8 ? is_octal : is_binary;
            body.remove_prefix(2);
        } else if (body.size() > 1 && body[0] == '0') {
            return false;  // leading zeros; also what floats start with
        }
        if (!digits_ok(body, digit)) return false;
        const std::string digits = without_underscores(body);
        u64 magnitude = 0;
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
        // The negative side reaches one further: a magnitude of 2^63 is allowed with a '-' and
        // refused without.
        const u64 limit = negative ? u64(1) << 63 : (u64(1) << 63) - 1;
        if (ec != std::errc() || end != digits.data() + digits.size() || magnitude > limit)
            fail("integer out of range " + std::string(t));
        v.kind = TOML_INTEGER;
        // Negating as unsigned avoids overflow for the lowest value, whose magnitude 2^63 does not
        // fit an s64.
        v.integer = negative ? s64(0 - magnitude) : s64(magnitude);
        return true;
    }

    static bool floating(std::string_view t, ManifestTomlValue& v) {
        const bool sign = !t.empty() && (t[0] == '-' || t[0] == '+');
        std::string_view body = t.substr(sign ? 1 : 0);
        v.kind = TOML_FLOAT;
        if (body == "inf" || body == "nan") {
            v.floating = body == "inf" ? std::numeric_limits<double>::infinity() : std::numeric_limits<double>::quiet_NaN();
            if (t[0] == '-') v.floating = -v.floating;
            return true;
        }
        const size_t exp = body.find_first_of("eE");
        // substr(0, npos) takes the whole text, so a missing exponent or '.' needs no separate
        // case: -6.5e3 splits into the mantissa 6.5 and the whole part 6.
        const std::string_view mantissa = body.substr(0, exp);
        const size_t dot = mantissa.find('.');
        const std::string_view whole = mantissa.substr(0, dot);
        if (!digits_ok(whole, is_digit) || (whole.size() > 1 && whole[0] == '0')) return false;
        if (dot == std::string_view::npos && exp == std::string_view::npos) return false;
        if (dot != std::string_view::npos && !digits_ok(mantissa.substr(dot + 1), is_digit)) return false;
        if (exp != std::string_view::npos) {
            std::string_view e = body.substr(exp + 1);
            if (!e.empty() && (e[0] == '+' || e[0] == '-')) e.remove_prefix(1);
            // Unlike the whole part, an exponent may have leading zeros, as in 1e06.
            if (!digits_ok(e, is_digit)) return false;
        }
        std::string digits = without_underscores(t);
        // from_chars takes a leading '-' but not a '+'.
        if (digits[0] == '+') digits.erase(0, 1);
        const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v.floating);
        return end == digits.data() + digits.size() && (ec == std::errc() || ec == std::errc::result_out_of_range);
    }
};
}  // namespace

const char* toml_kind_name(TomlKind kind) {
    // The kind's number is the index, so the names must stand in the order of TomlKind and a new
    // kind needs its name at the same place.
    static const char* const k_names[] = {"table", "array", "string", "integer", "float", "boolean", "date or time"};
    return k_names[kind];
}

void toml_parse_document(std::string_view text, ManifestTomlValue& root) {
    root = ManifestTomlValue();
    // Whatever root held is gone by now. A fault leaves as std::runtime_error, and root then holds
    // only what was read before it.
    Reader(text).document(root);
}

}  // namespace CorvaneV4
