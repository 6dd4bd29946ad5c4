/*
 * Finds the value that a module-level assignment gives to one name and builds it as a PyLiteral
 * tree without running any Python. The text is first cut into logical lines of tokens, so that
 * strings, comments and brackets cannot be mistaken for statements. The first line that assigns to
 * the wanted name then has its right-hand side parsed by recursive descent. Private exceptions
 * carry failures up to the entry points, which turn them into nullopt, so callers see one "no
 * value" result whatever went wrong. The finished tree can be printed back in Python style, where
 * the plain and the nested form of a value call each other.
 */
#include "subtitles/python_literal.h"
#include "subtitles/code_points.h"

#include "model/python_semantics.h"
#include "services/json_values.h"
#include "subtitles/text_file.h"

#include <unicode/uchar.h>

#include <string>

namespace purlo {

namespace {

// One lexical unit. String bodies are stored without quotes and with escapes undecoded, since
// decoding depends on the prefix. The column counts code points from the start of the physical
// line, and the assignment search uses it only to tell 0 from anything else.
struct Token
{
    enum class Type { Name, Number, String, Op };
    Type type;
    std::u32string text;   // name, number, operator; for strings the raw body
    std::u32string prefix; // string prefix, lower case
    int column = 0;
};

// Tokens of one statement line, which may span several physical lines through brackets,
// backslashes or triple-quoted strings. scan() stores no empty line, so tokens.front() is valid on
// every line it returns.
struct LogicalLine
{
    std::vector<Token> tokens;
};

struct ScanError
{
};

// Every code point above 0x7F counts as a letter, with no check against Unicode identifier rules.
// This is why a leading byte order mark has to go before scanning: it would become part of the
// first name.
bool is_ident_start(char32_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c > 0x7F;
}

bool is_ident_char(char32_t c)
{
    return is_ident_start(c) || (c >= '0' && c <= '9');
}

bool is_digit(char32_t c)
{
    return c >= '0' && c <= '9';
}

// Compares without regard to ASCII case, so Rb and BR both count. A word outside the list, such as
// "print" directly before a quote, is left to become an ordinary name token.
bool is_string_prefix(const std::u32string &word)
{
    std::u32string lower;
    for (char32_t c : word)
        lower.push_back(c >= 'A' && c <= 'Z' ? c + 32 : c);
    static const char *const prefixes[] = {"r", "u", "b", "f", "br", "rb", "fr", "rf", nullptr};
    for (int i = 0; prefixes[i]; ++i) {
        std::u32string p;
        for (const char *s = prefixes[i]; *s; ++s)
            p.push_back(char32_t(*s));
        if (p == lower)
            return true;
    }
    return false;
}

// Splits the source into logical lines of tokens. Throws ScanError where Python
// would not tokenize (unterminated string, unbalanced brackets).
std::vector<LogicalLine> scan(const std::u32string &src)
{
    static const char *const ops3[] = {"**=", "//=", ">>=", "<<=", "...", nullptr};
    static const char *const ops2[] = {
        "==", "!=", "<=", ">=", ":=", "->", "+=", "-=", "*=", "/=",
        "%=", "@=", "&=", "|=", "^=", "**", "//", "<<", ">>", nullptr};
    std::vector<LogicalLine> lines;
    // The open line survives newlines while depth is above zero, which is how a display spread
    // over many rows becomes one LogicalLine.
    LogicalLine current;
    // One counter serves all three bracket kinds, so "(]" balances here. Inside a parsed value the
    // mismatch is refused later, when LiteralParser expects the matching closer.
    int depth = 0;
    std::size_t i = 0;
    std::size_t line_start = 0;
    const std::size_t n = src.size();
    auto starts_with = [&](std::size_t at, const char *op) {
        for (std::size_t k = 0; op[k]; ++k) {
            if (at + k >= n || src[at + k] != char32_t(op[k]))
                return false;
        }
        return true;
    };
    auto end_line = [&] {
        if (!current.tokens.empty())
            lines.push_back(std::move(current));
        // The vector was moved from, so the line is replaced by a fresh one before more tokens are
        // added.
        current = LogicalLine{};
    };
    while (i < n) {
        const char32_t c = src[i];
        const int column = int(i - line_start);
        if (c == '\n') {
            if (depth == 0)
                end_line();
            ++i;
            line_start = i;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\f') {
            ++i;
            continue;
        }
        if (c == '#') {
            // Stops on the newline without consuming it, so the newline branch still ends the
            // logical line and resets line_start.
            while (i < n && src[i] != '\n')
                ++i;
            continue;
        }
        // Outside strings a backslash is accepted only directly before a newline. Both characters
        // are skipped without calling end_line, so the statement goes on in the next row.
        if (c == '\\') {
            if (i + 1 < n && src[i + 1] == '\n') {
                i += 2;
                line_start = i;
                continue;
            }
            throw ScanError{};
        }
        std::u32string prefix;
        // Points at the opening quote if there is one. With a prefix it moves past the letters,
        // while i and column stay at the start of the prefix.
        std::size_t quote_at = i;
        if (is_ident_start(c)) {
            std::size_t j = i;
            while (j < n && is_ident_char(src[j]))
                ++j;
            std::u32string word = src.substr(i, j - i);
            if (j < n && (src[j] == '\'' || src[j] == '"') && is_string_prefix(word)) {
                for (char32_t p : word)
                    prefix.push_back(p >= 'A' && p <= 'Z' ? p + 32 : p);
                quote_at = j;
            } else {
                current.tokens.push_back({Token::Type::Name, word, {}, column});
                i = j;
                continue;
            }
        }
        if (src[quote_at] == '\'' || src[quote_at] == '"') {
            const char32_t q = src[quote_at];
            // An empty string '' followed by something else is not triple, because the third
            // character must be the same quote as well.
            const bool triple =
                quote_at + 2 < n && src[quote_at + 1] == q && src[quote_at + 2] == q;
            std::size_t j = quote_at + (triple ? 3 : 1);
            const std::size_t body_start = j;
            for (;;) {
                if (j >= n)
                    throw ScanError{};
                // The character after a backslash is skipped unseen, in raw strings too, so \'
                // never closes a string and an escaped newline is allowed in a single-quoted one.
                // If the backslash is the last character, j passes n and the next round throws.
                if (src[j] == '\\') {
                    j += 2;
                    continue;
                }
                if (!triple && src[j] == '\n')
                    throw ScanError{};
                if (src[j] == q && (!triple || (j + 2 < n && src[j + 1] == q && src[j + 2] == q)))
                    break;
                ++j;
            }
            Token t{Token::Type::String, src.substr(body_start, j - body_start), prefix, column};
            current.tokens.push_back(std::move(t));
            // Line starts inside a string do not begin statements.
            for (std::size_t k = body_start; k < j; ++k) {
                if (src[k] == '\n')
                    line_start = k + 1;
            }
            i = j + (triple ? 3 : 1);
            continue;
        }
        if (is_digit(c) || (c == '.' && i + 1 < n && is_digit(src[i + 1]))) {
            std::size_t j = i;
            // In a radix number "e" is a digit, not an exponent. Without this flag 0x1e+5 would be
            // taken as one number instead of 0x1e, +, 5.
            const bool radix = c == '0' && i + 1 < n &&
                               (src[i + 1] == 'x' || src[i + 1] == 'X' || src[i + 1] == 'o' ||
                                src[i + 1] == 'O' || src[i + 1] == 'b' || src[i + 1] == 'B');
            while (j < n) {
                const char32_t d = src[j];
                // Takes letters, digits, underscores and dots greedily and checks nothing. A
                // malformed run such as 12abc becomes one Number token that parse_number refuses.
                if (is_ident_char(d) || d == '.') {
                    // For 1.5e-3 the minus is reached with "e" just before it, so the branch below
                    // keeps the sign inside the number.
                    ++j;
                } else if ((d == '+' || d == '-') && !radix && j > i &&
                           (src[j - 1] == 'e' || src[j - 1] == 'E')) {
                    ++j;
                } else {
                    break;
                }
            }
            current.tokens.push_back({Token::Type::Number, src.substr(i, j - i), {}, column});
            i = j;
            continue;
        }
        // The longest operator wins, so "==", "+=" and ":=" stay single tokens. If they were
        // split, their "=" would look like an assignment to the search for targets. A character
        // that belongs to no known operator becomes a one-character Op.
        std::size_t len = 1;
        for (int k = 0; ops3[k]; ++k) {
            if (starts_with(i, ops3[k]))
                len = 3;
        }
        if (len == 1) {
            for (int k = 0; ops2[k]; ++k) {
                if (starts_with(i, ops2[k]))
                    len = 2;
            }
        }
        // Brackets are single characters, so depth changes only here. Going below zero means a
        // closer without an opener and ends the whole scan.
        if (len == 1) {
            if (c == '(' || c == '[' || c == '{')
                ++depth;
            else if (c == ')' || c == ']' || c == '}')
                --depth;
            if (depth < 0)
                throw ScanError{};
        }
        current.tokens.push_back({Token::Type::Op, src.substr(i, len), {}, column});
        i += len;
    }
    if (depth != 0)
        throw ScanError{};
    // Stores the last statement when the text does not end in a newline.
    end_line();
    return lines;
}

// Thrown wherever the value is something other than a supported literal. It is caught in
// python_assignment_literal_from_source and ends the search there.
struct NotLiteral
{
};

bool is_op(const Token &t, const char *op)
{
    if (t.type != Token::Type::Op)
        return false;
    std::u32string p;
    for (const char *s = op; *s; ++s)
        p.push_back(char32_t(*s));
    return t.text == p;
}

// Returns -1 for anything that is not a hex digit. Callers also use -1 for "past the end", so one
// test covers both cases.
int hex_digit(char32_t c)
{
    if (c >= '0' && c <= '9')
        return int(c - '0');
    if (c >= 'a' && c <= 'f')
        return int(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return int(c - 'A' + 10);
    return -1;
}

// Turns a non-raw string body into its characters. Each case leaves i on the last character it
// used, because the loop adds one more. An escape that is cut short or names nothing throws
// NotLiteral, while an unknown one keeps its backslash: \d stays as two characters.
std::u32string decode_escapes(const std::u32string &body, bool is_bytes)
{
    std::u32string out;
    const std::size_t n = body.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char32_t c = body[i];
        if (c != '\\' || i + 1 >= n) {
            out.push_back(c);
            continue;
        }
        const char32_t e = body[++i];
        switch (e) {
        // A backslash before a newline yields nothing, which joins the two rows of the string.
        case '\n':
            break;
        case '\\':
            out.push_back('\\');
            break;
        case '\'':
            out.push_back('\'');
            break;
        case '"':
            out.push_back('"');
            break;
        case 'a':
            out.push_back(7);
            break;
        case 'b':
            out.push_back(8);
            break;
        case 'f':
            out.push_back(12);
            break;
        case 'n':
            out.push_back('\n');
            break;
        case 'r':
            out.push_back('\r');
            break;
        case 't':
            out.push_back('\t');
            break;
        case 'v':
            out.push_back(11);
            break;
        case 'x': {
            const int h1 = i + 1 < n ? hex_digit(body[i + 1]) : -1;
            const int h2 = i + 2 < n ? hex_digit(body[i + 2]) : -1;
            if (h1 < 0 || h2 < 0)
                throw NotLiteral{};
            // For \x41 the digits are 4 and 1, giving 4 * 16 + 1 = 65, the letter A.
            out.push_back(char32_t(h1 * 16 + h2));
            i += 2;
            break;
        }
        case 'u':
        case 'U': {
            if (is_bytes) {
                out.push_back('\\');
                out.push_back(e);
                break;
            }
            const std::size_t width = e == 'u' ? 4 : 8;
            char32_t value = 0;
            for (std::size_t k = 1; k <= width; ++k) {
                const int h = i + k < n ? hex_digit(body[i + k]) : -1;
                if (h < 0)
                    throw NotLiteral{};
                // Eight hex digits fill exactly 32 bits, so the value cannot wrap before the range
                // check below.
                value = value * 16 + char32_t(h);
            }
            if (value > 0x10FFFF)
                throw NotLiteral{};
            out.push_back(value);
            i += width;
            break;
        }
        case 'N': {
            if (is_bytes) {
                out.push_back('\\');
                out.push_back(e);
                break;
            }
            if (i + 1 >= n || body[i + 1] != '{')
                throw NotLiteral{};
            const std::size_t close = body.find('}', i + 2);
            if (close == std::u32string::npos)
                throw NotLiteral{};
            std::string name;
            // A non-ASCII character becomes "?", which occurs in no Unicode character name, so the
            // lookup fails instead of matching something else.
            for (std::size_t k = i + 2; k < close; ++k)
                name.push_back(char(body[k] < 0x80 ? body[k] : '?'));
            UErrorCode status = U_ZERO_ERROR;
            UChar32 cp = u_charFromName(U_UNICODE_CHAR_NAME, name.c_str(), &status);
            if (U_FAILURE(status)) {
                // ICU functions return at once when status already holds an error, so it must be
                // reset before the alias lookup.
                status = U_ZERO_ERROR;
                cp = u_charFromName(U_CHAR_NAME_ALIAS, name.c_str(), &status);
            }
            if (U_FAILURE(status))
                throw NotLiteral{};
            out.push_back(char32_t(cp));
            i = close;
            break;
        }
        default:
            if (e >= '0' && e <= '7') {
                char32_t value = e - '0';
                std::size_t k = 1;
                // Takes at most three octal digits. For \101 the value goes 1, 8, 65, and i then
                // moves on by two.
                while (k < 3 && i + k < n && body[i + k] >= '0' && body[i + k] <= '7') {
                    value = value * 8 + (body[i + k] - '0');
                    ++k;
                }
                i += k - 1;
                out.push_back(value);
            } else {
                out.push_back('\\');
                out.push_back(e);
            }
        }
    }
    return out;
}

// Converts one Number token to an Int or Float. Underscores are dropped first, so 1_000 is read as
// 1000. Imaginary numbers are refused, and so is an integer that does not fit in long long, since
// Python's unbounded integers have no place in PyLiteral. The sign is applied after the
// conversion.
PyLiteral parse_number(std::u32string text, bool negative)
{
    std::u32string clean;
    for (char32_t c : text) {
        if (c != '_')
            clean.push_back(c);
    }
    std::string ascii;
    for (char32_t c : clean) {
        if (c > 0x7F)
            throw NotLiteral{};
        ascii.push_back(char(c));
    }
    if (ascii.empty() || ascii.back() == 'j' || ascii.back() == 'J')
        throw NotLiteral{};
    PyLiteral v;
    const QString q = QString::fromLatin1(ascii.c_str());
    bool ok = false;
    // Must come before the float test: 0xFE contains an "E" that would otherwise be taken for an
    // exponent. For 0x1F the part after the prefix, "1F", is read in base 16 and gives 31.
    if (ascii.size() > 2 && ascii[0] == '0' &&
        std::string("xXoObB").find(ascii[1]) != std::string::npos) {
        const int base = (ascii[1] == 'x' || ascii[1] == 'X')   ? 16
                         : (ascii[1] == 'o' || ascii[1] == 'O') ? 8
                                                                : 2;
        const long long value = q.mid(2).toLongLong(&ok, base);
        if (!ok)
            throw NotLiteral{};
        v.kind = PyLiteral::Kind::Int;
        v.integer = negative ? -value : value;
        return v;
    }
    if (ascii.find_first_of(".eE") != std::string::npos) {
        const double value = q.toDouble(&ok);
        if (!ok)
            throw NotLiteral{};
        v.kind = PyLiteral::Kind::Float;
        v.real = negative ? -value : value;
        return v;
    }
    const long long value = q.toLongLong(&ok, 10);
    if (!ok)
        throw NotLiteral{};
    v.kind = PyLiteral::Kind::Int;
    v.integer = negative ? -value : value;
    return v;
}

// Recursive descent over the tokens from begin up to, but not including, end. Each method starts
// at pos_ and leaves it just past what it consumed; any mismatch throws NotLiteral and the parser
// is then abandoned. It keeps a reference to the token vector, which must outlive it.
class LiteralParser
{
public:
    LiteralParser(const std::vector<Token> &tokens, std::size_t begin, std::size_t end)
        : t_(tokens), pos_(begin), end_(end)
    {
    }

    // Reads the whole range, including a tuple without parentheses: "1, 2" gives a tuple of two
    // and "1," a tuple of one. Tokens left over after the value make it a non-literal, so a
    // partial value is never returned.
    PyLiteral parse_all()
    {
        PyLiteral first = expr();
        if (at_end())
            return first;
        if (!is_op(peek(), ","))
            throw NotLiteral{};
        PyLiteral tuple;
        tuple.kind = PyLiteral::Kind::Tuple;
        tuple.items.push_back(std::move(first));
        while (!at_end() && is_op(peek(), ",")) {
            ++pos_;
            if (at_end())
                break;
            tuple.items.push_back(expr());
        }
        if (!at_end())
            throw NotLiteral{};
        return tuple;
    }

private:
    bool at_end() const { return pos_ >= end_; }
    // Throws at the end of the range, so callers can look at the next token without a bounds check
    // of their own.
    const Token &peek() const
    {
        if (at_end())
            throw NotLiteral{};
        return t_[pos_];
    }
    void expect(const char *op)
    {
        if (!is_op(peek(), op))
            throw NotLiteral{};
        ++pos_;
    }

    // Reads one value with an optional sign. A sign is accepted only directly before a number, so
    // -1 is read, but -(1) and --1 are refused.
    PyLiteral expr()
    {
        // Every nested display passes through here: bounded recursion.
        if (++depth_ > kPyLiteralMaxDepth)
            throw NotLiteral{};
        // Lowers the depth on every way out, so siblings do not add up: a list of 1000 numbers
        // stays at depth 2. The throw above happens before this guard exists, which is harmless
        // because the parse ends there.
        struct Leave
        {
            int &d;
            ~Leave() { --d; }
        } leave{depth_};
        const Token &t = peek();
        if (is_op(t, "-") || is_op(t, "+")) {
            ++pos_;
            const Token &num = peek();
            if (num.type != Token::Type::Number)
                throw NotLiteral{};
            ++pos_;
            return finish(parse_number(num.text, is_op(t, "-")));
        }
        return finish(atom());
    }

    // A literal is complete only where a separator or closing bracket follows.
    PyLiteral finish(PyLiteral v)
    {
        if (!at_end()) {
            const Token &next = peek();
            if (!(is_op(next, ",") || is_op(next, ":") || is_op(next, ")") || is_op(next, "]") ||
                  is_op(next, "}")))
                throw NotLiteral{};
        }
        return v;
    }

    // Chooses the reader from the next token alone. The only names accepted are True, False and
    // None, so a reference to another variable or a call makes the whole value a non-literal.
    PyLiteral atom()
    {
        const Token &t = peek();
        if (t.type == Token::Type::String)
            return strings();
        if (t.type == Token::Type::Number) {
            ++pos_;
            return parse_number(t.text, false);
        }
        if (t.type == Token::Type::Name) {
            ++pos_;
            PyLiteral v;
            const QString name = from_code_points(t.text);
            if (name == QLatin1String("True") || name == QLatin1String("False")) {
                v.kind = PyLiteral::Kind::Bool;
                v.boolean = name == QLatin1String("True");
                return v;
            }
            // A fresh PyLiteral already has kind None, so nothing needs to be set.
            if (name == QLatin1String("None"))
                return v;
            throw NotLiteral{};
        }
        if (is_op(t, "("))
            return parenthesized();
        if (is_op(t, "["))
            return sequence(PyLiteral::Kind::List, "]");
        if (is_op(t, "{"))
            return braces();
        throw NotLiteral{};
    }

    // Joins adjacent string tokens as Python does: 'a' 'b' gives ab. Prefix and escapes are
    // handled per token, so raw and ordinary parts can mix, but bytes and text cannot. An f-string
    // is refused because it would need evaluation.
    PyLiteral strings()
    {
        std::u32string text;
        std::optional<bool> bytes;
        while (!at_end() && peek().type == Token::Type::String) {
            const Token &t = t_[pos_++];
            const bool is_bytes = t.prefix.find('b') != std::u32string::npos;
            if (t.prefix.find('f') != std::u32string::npos)
                throw NotLiteral{};
            if (bytes && *bytes != is_bytes)
                throw NotLiteral{};
            bytes = is_bytes;
            const bool raw = t.prefix.find('r') != std::u32string::npos;
            text += raw ? t.text : decode_escapes(t.text, is_bytes);
        }
        PyLiteral v;
        // The optional is set by now, since atom() calls this only on a String token and the loop
        // therefore runs at least once.
        if (*bytes) {
            v.kind = PyLiteral::Kind::Bytes;
            for (char32_t c : text) {
                // An octal escape can go past one byte: \400 is 256 and is refused here instead of
                // being cut to 0.
                if (c > 0xFF)
                    throw NotLiteral{};
                v.bytes.append(char(c));
            }
        } else {
            v.kind = PyLiteral::Kind::Str;
            v.str = from_code_points(text);
        }
        return v;
    }

    // A comma, not the parentheses, makes a tuple: () is an empty tuple, (1) is just 1, and (1,)
    // is a tuple of one.
    PyLiteral parenthesized()
    {
        expect("(");
        if (is_op(peek(), ")")) {
            ++pos_;
            PyLiteral v;
            v.kind = PyLiteral::Kind::Tuple;
            return v;
        }
        PyLiteral first = expr();
        if (is_op(peek(), ")")) {
            ++pos_;
            return first;
        }
        PyLiteral tuple;
        tuple.kind = PyLiteral::Kind::Tuple;
        tuple.items.push_back(std::move(first));
        while (is_op(peek(), ",")) {
            ++pos_;
            if (is_op(peek(), ")"))
                break;
            tuple.items.push_back(expr());
        }
        expect(")");
        return tuple;
    }

    // Expects pos_ on the opening bracket, which atom() has already checked, and skips it. A
    // trailing comma is fine, because the loop tests for the closer before reading another item.
    // [,] is refused, since expr() finds no value at the comma.
    PyLiteral sequence(PyLiteral::Kind kind, const char *close)
    {
        ++pos_;
        PyLiteral v;
        v.kind = kind;
        while (!is_op(peek(), close)) {
            v.items.push_back(expr());
            if (is_op(peek(), ","))
                ++pos_;
            else if (!is_op(peek(), close))
                throw NotLiteral{};
        }
        ++pos_;
        return v;
    }

    // Dict and set share the opening brace, so the first value is read before the kind is known: a
    // colon after it means dict, anything else set. Empty braces are a dict.
    PyLiteral braces()
    {
        expect("{");
        PyLiteral v;
        v.kind = PyLiteral::Kind::Dict;
        if (is_op(peek(), "}")) {
            ++pos_;
            return v;
        }
        PyLiteral first = expr();
        if (!is_op(peek(), ":")) {
            v.kind = PyLiteral::Kind::Set;
            v.items.push_back(std::move(first));
            while (is_op(peek(), ",")) {
                ++pos_;
                if (is_op(peek(), "}"))
                    break;
                v.items.push_back(expr());
            }
            expect("}");
            return v;
        }
        ++pos_;
        add_entry(v, std::move(first), expr());
        while (is_op(peek(), ",")) {
            ++pos_;
            if (is_op(peek(), "}"))
                break;
            PyLiteral key = expr();
            expect(":");
            add_entry(v, std::move(key), expr());
        }
        expect("}");
        return v;
    }

    // A repeated key keeps its first place and takes the later value.
    static void add_entry(PyLiteral &dict, PyLiteral key, PyLiteral value)
    {
        for (auto &entry : dict.entries) {
            if (entry.first.kind == key.kind && key.kind != PyLiteral::Kind::Float &&
                entry.first.text() == key.text()) {
                entry.second = std::move(value);
                return;
            }
        }
        dict.entries.push_back(PyLiteralEntry{std::move(key), std::move(value)});
    }

    const std::vector<Token> &t_;
    std::size_t pos_;
    std::size_t end_;
    // Number of expr() calls now active. The outermost value is level 1, and a value at level
    // kPyLiteralMaxDepth is the last one accepted.
    int depth_ = 0;
};

QString repr_of(const PyLiteral &v);

QString join_items(const std::vector<PyLiteral> &items)
{
    QStringList parts;
    for (const auto &item : items)
        parts.append(repr_of(item));
    return parts.join(QStringLiteral(", "));
}

// Prints a value as it appears inside a container, where strings get quotes. Kinds that look the
// same inside and outside go to text(), which in turn sends containers and bytes back here. Each
// kind must be handled by name in at least one of the two, or they would call each other without
// end.
QString repr_of(const PyLiteral &v)
{
    switch (v.kind) {
    case PyLiteral::Kind::Str:
        return QChar(u'\'') + v.str + QChar(u'\'');
    case PyLiteral::Kind::Bytes:
        return QStringLiteral("b'") + QString::fromLatin1(v.bytes) + QChar(u'\'');
    case PyLiteral::Kind::Tuple:
        return QChar(u'(') + join_items(v.items) +
               (v.items.size() == 1 ? QStringLiteral(",)") : QStringLiteral(")"));
    case PyLiteral::Kind::List:
        return QChar(u'[') + join_items(v.items) + QChar(u']');
    case PyLiteral::Kind::Set:
        // Empty braces would read as a dict, hence set().
        return v.items.empty() ? QStringLiteral("set()")
                               : QChar(u'{') + join_items(v.items) + QChar(u'}');
    case PyLiteral::Kind::Dict: {
        QStringList parts;
        for (const auto &[key, value] : v.entries)
            parts.append(repr_of(key) + QStringLiteral(": ") + repr_of(value));
        return QChar(u'{') + parts.join(QStringLiteral(", ")) + QChar(u'}');
    }
    default:
        return v.text();
    }
}

} // namespace

// The outermost form: a string comes back bare, while the same string inside a list is quoted by
// repr_of.
QString PyLiteral::text() const
{
    switch (kind) {
    case Kind::None:
        return QStringLiteral("None");
    case Kind::Bool:
        return boolean ? QStringLiteral("True") : QStringLiteral("False");
    case Kind::Int:
        return QString::number(integer);
    case Kind::Float:
        return py::repr_float(real);
    case Kind::Str:
        return str;
    default:
        return repr_of(*this);
    }
}

// The whole source must scan, so an unterminated string far below the assignment still gives
// nullopt. The first matching assignment decides: if its value is not a literal, later ones are
// not tried.
std::optional<PyLiteral> python_assignment_literal_from_source(const QString &source,
                                                               const QString &var_name)
{
    QString text = normalize_line_ends(source);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    // Works on code points, so that a character outside the 16-bit range is one unit for the
    // scanner and for \U escapes.
    const QList<uint> ucs4 = text.toUcs4();
    const std::u32string src(ucs4.begin(), ucs4.end());
    const QList<uint> name_ucs4 = var_name.toUcs4();
    const std::u32string name(name_ucs4.begin(), name_ucs4.end());
    std::vector<LogicalLine> lines;
    try {
        lines = scan(src);
    } catch (const ScanError &) {
        return std::nullopt;
    }
    for (const LogicalLine &line : lines) {
        const auto &tokens = line.tokens;
        // Indented lines belong to a function, class or other block and are skipped, as are lines
        // that begin with something other than a name.
        if (tokens.front().column != 0 || tokens.front().type != Token::Type::Name)
            continue;
        // Split at top-level "=": targets, then the value.
        std::vector<std::size_t> cuts;
        // An "=" inside brackets is a keyword argument or a default value, not an assignment, so
        // only those at depth 0 count.
        int depth = 0;
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            const Token &t = tokens[k];
            if (is_op(t, "(") || is_op(t, "[") || is_op(t, "{"))
                ++depth;
            else if (is_op(t, ")") || is_op(t, "]") || is_op(t, "}"))
                --depth;
            else if (depth == 0 && is_op(t, "="))
                cuts.push_back(k);
        }
        if (cuts.empty())
            continue;
        bool matched = false;
        std::size_t begin = 0;
        for (std::size_t cut : cuts) {
            // Each target must be exactly one name. "A = B = 3" has cuts at 1 and 3, so both A and
            // B match and the value begins at 4. "X: int = 3" does not match X, since three tokens
            // stand before its cut.
            if (cut - begin == 1 && tokens[begin].type == Token::Type::Name &&
                tokens[begin].text == name)
                matched = true;
            begin = cut + 1;
        }
        if (!matched)
            continue;
        if (begin >= tokens.size())
            return std::nullopt;
        try {
            return LiteralParser(tokens, begin, tokens.size()).parse_all();
        } catch (const NotLiteral &) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// An exception while reading or decoding gives the same nullopt as a missing assignment, so
// callers cannot tell the two apart.
std::optional<PyLiteral> _load_python_assignment_literal(const QString &py_path,
                                                         const QString &var_name)
{
    QString source;
    try {
        source = decode_utf8_dropping_invalid(read_file_bytes(py_path));
    } catch (const std::exception &) {
        return std::nullopt;
    }
    return python_assignment_literal_from_source(source, var_name);
}

} // namespace purlo
