/*
 * Reads the declarations of a Modula-2 module's source: its variables with their types, the names
 * of its procedures, and a list of problems. The source is first split into tokens;
 * DeclarationReader then walks them once with a single shared position. Constants and types are
 * remembered as they are met, so a declaration can use only names that stand before it. A
 * declaration that cannot be understood is skipped up to its end and reading goes on.
 * VariableType::size and ModuleDeclarations::find serve the users of the result.
 */
#include "module_declarations.h"

#include <algorithm>
#include <map>

namespace {

// One token as a view into the source, which must outlive it. The End token has an empty text and
// closes the list.
struct Token
{
    enum class Kind { Name, Number, String, Symbol, End };
    Kind kind = Kind::End;
    std::string_view text;
    std::size_t offset = 0; // in the source
    int line = 0;
    std::optional<std::int64_t> value; // numbers that convert
};

bool isLetter(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}
// Upper case only: "0ffH" is split into the number 0 and the name ffH.
bool isHexDigit(char c)
{
    return isDigit(c) || (c >= 'A' && c <= 'F');
}

// A Modula-2 number: decimal digits, or hex digits ended by H, octal digits
// ended by B (a number) or C (a character code).
std::optional<std::int64_t> numberValue(std::string_view text)
{
    // The text must not be empty, which tokensOf ensures by starting a number at a digit. "0FFH"
    // gives 255, "17B" gives 15 and "101C" gives 65. In "19B" the 9 rules out octal, so it is
    // tried as decimal and fails at the B.
    int base = 10;
    std::string_view digits = text;
    const char last = text.back();
    if (last == 'H') {
        base = 16;
        digits.remove_suffix(1);
    } else if ((last == 'B' || last == 'C') && text.size() > 1 &&
               std::all_of(text.begin(), text.end() - 1, [](char c) { return c >= '0' && c <= '7'; })) {
        base = 8;
        digits.remove_suffix(1);
    }
    // Twelve hex digits take 48 bits, so the sum below cannot overflow.
    if (digits.empty() || digits.size() > 12)
        return std::nullopt;
    std::int64_t value = 0;
    for (const char c : digits) {
        // 99 is above every base, so a character that is no digit fails the test below.
        const int digit = isDigit(c) ? c - '0' : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : 99;
        if (digit >= base)
            return std::nullopt;
        value = value * base + digit;
    }
    return value;
}

// The source's tokens, comments (nested) and pragmas left out.
std::vector<Token> tokensOf(std::string_view source)
{
    std::vector<Token> tokens;
    std::size_t at = 0;
    int line = 1;
    // Must be called at a "(*", which brings the depth to 1. Line ends inside the comment are
    // counted, or later tokens would carry wrong line numbers. A comment that is not closed runs
    // to the end of the source.
    auto skipComment = [&]() {
        int depth = 0;
        while (at < source.size()) {
            if (source.compare(at, 2, "(*") == 0) {
                ++depth;
                at += 2;
            } else if (source.compare(at, 2, "*)") == 0) {
                at += 2;
                if (--depth == 0)
                    return;
            } else {
                if (source[at] == '\n')
                    ++line;
                ++at;
            }
        }
    };
    while (at < source.size()) {
        const char c = source[at];
        if (c == '\n') {
            ++line;
            ++at;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
            ++at;
            continue;
        }
        if (source.compare(at, 2, "(*") == 0) {
            skipComment();
            continue;
        }
        Token token;
        token.offset = at;
        token.line = line;
        const std::size_t begin = at;
        if (isLetter(c)) {
            token.kind = Token::Kind::Name;
            while (at < source.size() && (isLetter(source[at]) || isDigit(source[at])))
                ++at;
        } else if (isDigit(c)) {
            token.kind = Token::Kind::Number;
            // A '.' is not taken, so the bounds "0..7" split into 0, ".." and 7.
            while (at < source.size() && (isHexDigit(source[at]) || source[at] == 'H'))
                ++at;
        } else if (c == '"' || c == '\'') {
            token.kind = Token::Kind::String;
            ++at;
            // Stops at a line end, so a missing quote spoils no more than its own line; the line
            // end is left for the main loop to count.
            while (at < source.size() && source[at] != c && source[at] != '\n')
                ++at;
            if (at < source.size() && source[at] == c)
                ++at;
        } else {
            token.kind = Token::Kind::Symbol;
            static constexpr std::string_view kPairs[] = {"..", ":=", "<=", ">=", "<>"};
            at += 1;
            // Two-character symbols replace the single one, so that ".." in array bounds is one
            // token.
            for (const std::string_view pair : kPairs)
                if (source.compare(begin, 2, pair) == 0)
                    at = begin + 2;
        }
        token.text = source.substr(begin, at - begin);
        if (token.kind == Token::Kind::Number)
            token.value = numberValue(token.text);
        // 'A' is three characters with its quotes and gets 65, so characters can be used as array
        // bounds. The cast keeps codes from 80h up positive.
        if (token.kind == Token::Kind::String && token.text.size() == 3)
            token.value = static_cast<unsigned char>(token.text[1]);
        tokens.push_back(token);
    }
    // This token makes the list non-empty even for an empty source, which peek relies on.
    Token end;
    end.offset = source.size();
    end.line = line;
    tokens.push_back(end);
    return tokens;
}

// Besides opening sections, these words are refused as procedure and variable names, which stops a
// broken name list from running into the next section.
bool isSectionWord(std::string_view word)
{
    return word == "CONST" || word == "TYPE" || word == "VAR" || word == "PROCEDURE" ||
           word == "BEGIN" || word == "END" || word == "MODULE" || word == "FROM" ||
           word == "IMPORT" || word == "EXPORT";
}

// A recursive descent reader over the token list. Its methods start at m_at and leave it behind
// what they took; failure is given back as an empty optional or an Unknown type, not thrown.
class DeclarationReader
{
public:
    explicit DeclarationReader(std::string_view source)
        : m_source(source), m_tokens(tokensOf(source))
    {
    }

    // The section last opened decides how the next tokens are read. Each pass of the loop moves
    // m_at on, which is what ends it. The result is moved out at the end, so a reader can be read
    // only once.
    ModuleDeclarations read()
    {
        enum class Section { None, Const, Type, Var };
        Section section = Section::None;
        while (!atEnd()) {
            const Token& token = peek();
            if (atSectionWord()) {
                const std::string_view word = token.text;
                ++m_at;
                if (word == "BEGIN")
                    break; // the module body: no declarations follow
                if (word == "PROCEDURE") {
                    skipProcedure();
                    section = Section::None;
                } else if (word == "CONST") {
                    section = Section::Const;
                } else if (word == "TYPE") {
                    section = Section::Type;
                } else if (word == "VAR") {
                    section = Section::Var;
                } else {
                    skipPast(";"); // MODULE M; FROM M IMPORT ...; IMPORT ...;
                    section = Section::None;
                }
                continue;
            }
            switch (section) {
            case Section::Const: readConstant(); break;
            case Section::Type: readTypeDeclaration(); break;
            case Section::Var: readVariables(); break;
            case Section::None: ++m_at; break;
            }
        }
        // Procedures nested in the body's statements are none; those of
        // the declarations have been collected on the way.
        return std::move(m_result);
    }

private:
    const Token& peek(std::size_t ahead = 0) const
    {
        // Looking beyond the list gives the End token, so callers can look ahead without a bounds
        // check.
        return m_tokens[std::min(m_at + ahead, m_tokens.size() - 1)];
    }
    bool atEnd() const { return peek().kind == Token::Kind::End; }
    // Compares the text only. A string token keeps its quotes, so "END" in quotes is not taken for
    // the word.
    bool is(std::string_view text, std::size_t ahead = 0) const
    {
        return peek(ahead).kind != Token::Kind::End && peek(ahead).text == text;
    }
    // Moves on only when the token matches, so alternatives can be tried one after another.
    bool accept(std::string_view text)
    {
        if (!is(text))
            return false;
        ++m_at;
        return true;
    }
    void skipPast(std::string_view text)
    {
        while (!atEnd() && !accept(text))
            ++m_at;
    }
    // Up to the ';' that ends the declaration (past it when `pastEnd`), or
    // the next section word; a RECORD's END is no section's.
    void skipDeclaration(bool pastEnd = true)
    {
        // Counts open RECORDs: in "RECORD a: CHAR; b: CHAR END;" the first ';' stands at depth 1
        // and is passed over, the last one ends the declaration.
        int depth = 0;
        while (!atEnd()) {
            const Token& token = peek();
            if (token.kind == Token::Kind::Name) {
                if (token.text == "RECORD")
                    ++depth;
                else if (token.text == "END" && depth > 0)
                    --depth;
                else if (depth == 0 && atSectionWord())
                    return;
            }
            // With `pastEnd` false the ';' stays current, so that the callers' test for it still
            // holds and it is kept out of an unknown type's text.
            if (depth == 0 && token.text == ";") {
                if (pastEnd)
                    ++m_at;
                return;
            }
            ++m_at;
        }
    }
    void problem(int line, const std::string& text)
    {
        m_result.problems.push_back("line " + std::to_string(line) + ": " + text);
    }

    // True when the current token opens a section or ends the
    // declarations; PROCEDURE only as a procedure's declaration, not as a
    // procedure type ("PROCEDURE (CARDINAL)").
    bool atSectionWord() const
    {
        const Token& token = peek();
        if (token.kind != Token::Kind::Name || !isSectionWord(token.text))
            return false;
        // In "PROCEDURE (" or "PROCEDURE;" no name follows, so it is a type and does not end the
        // section.
        return token.text != "PROCEDURE" || isProcedureName(1);
    }
    bool isProcedureName(std::size_t ahead) const
    {
        return peek(ahead).kind == Token::Kind::Name && !isSectionWord(peek(ahead).text);
    }

    // After PROCEDURE: "Name ... END Name;", procedures inside it included
    // (their names collected too). Kept in a list rather than by recursion:
    // the nesting is the source's.
    void skipProcedure()
    {
        // The procedures still open, the innermost last.
        std::vector<std::string_view> open;
        const auto begin = [this, &open]() {
            open.push_back(peek().text);
            m_result.procedures.emplace_back(peek().text);
            ++m_at;
        };
        if (!isProcedureName(0))
            return;
        begin();
        while (!atEnd() && !open.empty()) {
            // Only an END followed by the innermost name closes a procedure; the END of an IF or a
            // loop is passed over like other tokens. With B inside A the list goes A, then A B,
            // then A, then empty. Local variables are passed over too and do not reach the result.
            if (is("END") && peek(1).kind == Token::Kind::Name && peek(1).text == open.back()) {
                m_at += 2;
                open.pop_back();
                continue;
            }
            if (is("PROCEDURE") && isProcedureName(1)) {
                ++m_at;
                begin();
                continue;
            }
            ++m_at;
        }
        accept(";");
    }

    // Name = expression ;
    void readConstant()
    {
        // This reference stays good while m_at moves, because the token list does not change after
        // construction.
        const Token& name = peek();
        if (name.kind != Token::Kind::Name || !is("=", 1)) {
            skipDeclaration();
            return;
        }
        m_at += 2;
        const std::optional<std::int64_t> value = expression();
        // The value is kept only if the expression reaches the ';'. "1.5" is read as 1 and stops
        // at the '.', so it is not stored as 1. Such a constant is not reported here; an array
        // bound that uses it makes the type unknown.
        if (value && is(";"))
            m_constants[std::string(name.text)] = *value;
        skipDeclaration();
    }

    void readTypeDeclaration()
    {
        const Token& name = peek();
        if (name.kind != Token::Kind::Name || !is("=", 1)) {
            skipDeclaration();
            return;
        }
        m_at += 2;
        const std::size_t typeBegin = m_at;
        VariableType type = typeExpression();
        // Anything but a ';' here means that only part of the type was understood, so what was
        // read is dropped and the whole declaration becomes an unknown type.
        if (!is(";"))
            type = unknownType(typeBegin);
        // The declared name replaces the type's own text, so variables show the name they were
        // declared with. Unknown types are stored as well, and a variable using one is reported
        // under that name.
        type.text = std::string(name.text);
        m_types[type.text] = type;
        skipDeclaration();
    }

    // a, b : Type ;
    void readVariables()
    {
        // Pointers into the token list, kept because the type is known only after the last name
        // and each variable needs its own name and line.
        std::vector<const Token*> names;
        while (peek().kind == Token::Kind::Name && !isSectionWord(peek().text)) {
            names.push_back(&peek());
            ++m_at;
            if (!accept(","))
                break;
        }
        if (names.empty() || !accept(":")) {
            if (!names.empty())
                problem(names.front()->line, "a VAR declaration without ':'");
            skipDeclaration();
            return;
        }
        const std::size_t typeBegin = m_at;
        VariableType type = typeExpression();
        // The same test as for a TYPE: a partly read type is replaced by an unknown one with its
        // full text.
        if (!is(";"))
            type = unknownType(typeBegin);
        skipDeclaration();
        // "a, b : CHAR" gives two variables, each with its own copy of the type. One with an
        // unknown type is reported and still listed.
        for (const Token* name : names) {
            if (type.kind == VariableType::Kind::Unknown || containsUnknown(type))
                problem(name->line, std::string(name->text) + ": unknown type " + type.text);
            m_result.variables.push_back({std::string(name->text), type, name->line});
        }
    }

    static bool containsUnknown(const VariableType& type)
    {
        if (type.kind == VariableType::Kind::Unknown)
            return true;
        // An array holds its element type as the one entry of `element`, so nested arrays are
        // followed down to the innermost type.
        return !type.element.empty() && containsUnknown(type.element.front());
    }

    // The source text from token `begin` to the one before the current.
    std::string textFrom(std::size_t begin) const
    {
        if (begin >= m_at)
            return {};
        const Token& last = m_tokens[m_at - 1];
        // Cut from the source rather than joined from tokens, so the spelling stays as written,
        // comments in between included. Runs of blanks and line ends shrink to one space.
        const std::string_view raw = m_source.substr(
            m_tokens[begin].offset, last.offset + last.text.size() - m_tokens[begin].offset);
        std::string text;
        for (const char c : raw) {
            const bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
            if (blank) {
                if (!text.empty() && text.back() != ' ')
                    text += ' ';
            } else {
                text += c;
            }
        }
        return text;
    }

    // An unknown type whose text runs from `begin` to the declaration's end.
    VariableType unknownType(std::size_t begin)
    {
        // From the type's start again: a RECORD's END is found by depth.
        m_at = begin;
        // Stops before the ';', so that the text ends with the type's last token.
        skipDeclaration(false);
        VariableType type;
        type.text = textFrom(begin);
        return type;
    }
    // Reads one type and leaves m_at behind it. Whatever is not understood comes back as Unknown;
    // the callers check what follows.
    VariableType typeExpression()
    {
        const std::size_t begin = m_at;
        const Nesting nesting(m_depth);
        if (m_depth > kMostNesting)
            return unknownType(begin);
        const Token& token = peek();
        if (token.kind == Token::Kind::Name && token.text == "ARRAY") {
            ++m_at;
            VariableType type = arrayRest();
            // arrayRest may have stopped anywhere, so unknownType starts again from ARRAY.
            if (type.kind == VariableType::Kind::Unknown)
                return unknownType(begin);
            type.text = textFrom(begin);
            return type;
        }
        // A qualified name such as M.T is not looked up and ends as an unknown type below.
        if (token.kind == Token::Kind::Name && !is(".", 1)) {
            ++m_at;
            static const std::map<std::string_view, VariableType::Kind> kBasic{
                {"CARDINAL", VariableType::Kind::Cardinal}, {"INTEGER", VariableType::Kind::Integer},
                {"BOOLEAN", VariableType::Kind::Boolean},   {"CHAR", VariableType::Kind::Char},
                {"BITSET", VariableType::Kind::Bitset},     {"LONGINT", VariableType::Kind::LongInt},
                {"LONGCARD", VariableType::Kind::LongCard}, {"BYTE", VariableType::Kind::Byte},
            };
            // The basic names come first, so a TYPE declaration with the same name does not
            // replace them.
            if (const auto basic = kBasic.find(token.text); basic != kBasic.end())
                return basicType(basic->second);
            if (const auto named = m_types.find(std::string(token.text)); named != m_types.end())
                return named->second;
            VariableType unknown;
            // Words such as RECORD, SET or POINTER also end here, as an unknown type named by that
            // one word. The caller then finds no ';' and reads the type again through unknownType,
            // which gives the full text.
            unknown.text = std::string(token.text);
            return unknown;
        }
        return unknownType(begin);
    }

    // After ARRAY: [a..b] {, [c..d]} OF T.
    VariableType arrayRest()
    {
        const Nesting nesting(m_depth);
        if (m_depth > kMostNesting)
            return VariableType{};
        VariableType type;
        type.kind = VariableType::Kind::Array;
        if (!accept("["))
            return VariableType{};
        const std::optional<std::int64_t> low = expression();
        if (!low || !accept(".."))
            return VariableType{};
        const std::optional<std::int64_t> high = expression();
        // Refuses bounds in the wrong order and arrays of more than 2^24 elements; [5..5] is
        // allowed and has one.
        if (!high || !accept("]") || *high < *low || *high - *low >= (std::int64_t{1} << 24))
            return VariableType{};
        type.low = *low;
        type.high = *high;
        VariableType element;
        if (accept(",")) {
            // The next bracket is read as if ARRAY stood before it, one level deeper.
            element = arrayRest();
        } else {
            if (!accept("OF"))
                return VariableType{};
            element = typeExpression();
        }
        if (element.kind == VariableType::Kind::Unknown)
            return VariableType{};
        type.element.push_back(std::move(element));
        return type;
    }

    // A constant expression: + - * DIV MOD, parentheses, numbers,
    // characters and constants declared before.
    std::optional<std::int64_t> expression()
    {
        std::optional<std::int64_t> value;
        bool negative = false;
        if (accept("-"))
            negative = true;
        else
            accept("+");
        value = term();
        // The sign belongs to the whole first term: -7 DIV 2 is -(7 DIV 2), so -3, and -2 + 5 is
        // 3.
        if (value && negative)
            value = -*value;
        // Works from left to right, so 10 - 3 - 2 is 5. It stops at the first other token, and the
        // caller decides whether that token may follow.
        while (value && (is("+") || is("-"))) {
            const bool plus = is("+");
            ++m_at;
            const std::optional<std::int64_t> right = term();
            if (!right)
                return std::nullopt;
            if (!small(*value) || !small(*right))
                return std::nullopt;
            value = plus ? *value + *right : *value - *right;
        }
        return value;
    }
    // Products are finished here before expression adds them, so 2 + 3 * 4 is 14.
    std::optional<std::int64_t> term()
    {
        std::optional<std::int64_t> value = factor();
        while (value && (is("*") || is("DIV") || is("MOD"))) {
            const std::string_view op = peek().text;
            ++m_at;
            const std::optional<std::int64_t> right = factor();
            // A zero divisor and operands out of range give no value, before anything is computed.
            if (!right || (op != "*" && *right == 0) || !small(*value) || !small(*right))
                return std::nullopt;
            if (op == "*")
                value = *value * *right;
            else if (op == "DIV")
                value = *value / *right;
            else
                value = *value % *right;
        }
        return value;
    }
    std::optional<std::int64_t> factor()
    {
        const Token& token = peek();
        const Nesting nesting(m_depth);
        // Each parenthesis comes back here through expression and term, so this bounds their
        // recursion.
        if (m_depth > kMostNesting)
            return std::nullopt;
        if (accept("(")) {
            const std::optional<std::int64_t> value = expression();
            if (!accept(")"))
                return std::nullopt;
            return value;
        }
        if (token.kind == Token::Kind::Number || token.kind == Token::Kind::String) {
            ++m_at;
            // May be empty: a number that did not convert, or a longer string, is no constant
            // value.
            return token.value;
        }
        if (token.kind == Token::Kind::Name) {
            const auto constant = m_constants.find(std::string(token.text));
            // An unknown name gives no value and is left as the current token.
            if (constant == m_constants.end())
                return std::nullopt;
            ++m_at;
            return constant->second;
        }
        return std::nullopt;
    }

    // Constants far beyond any bound of a 16-bit chip's arrays are not
    // computed with: no product can overflow.
    static bool small(std::int64_t value)
    {
        // Two factors of 2^31 give 2^62, which still fits the 64 bits.
        return value <= (std::int64_t{1} << 31) && value >= -(std::int64_t{1} << 31);
    }
    // Types and expressions nest by recursion: deeper than any real source.
    static constexpr int kMostNesting = 64;
    // Counts one level of recursion for as long as it lives, so early returns give the level back
    // too. A copy would count down twice, hence none can be made. Types and expressions share the
    // count, and an ARRAY takes two levels, one in typeExpression and one in arrayRest.
    struct Nesting
    {
        explicit Nesting(int& depth) : m_depth(depth) { ++m_depth; }
        ~Nesting() { --m_depth; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
        int& m_depth;
    };

    std::string_view m_source;
    int m_depth = 0;
    // Must not change after construction: the reading methods hold references and pointers into
    // it.
    std::vector<Token> m_tokens;
    // The current token's index, shared by the reading methods. It moves forward, except where
    // unknownType sets it back to a type's start.
    std::size_t m_at = 0;
    // The constants read so far, which later expressions may use.
    std::map<std::string, std::int64_t> m_constants;
    std::map<std::string, VariableType> m_types;
    ModuleDeclarations m_result;
};

} // namespace

// The bytes a variable of this type takes. An unknown type counts as one 16-bit word.
std::uint32_t VariableType::size() const
{
    switch (kind) {
    case Kind::Boolean:
    case Kind::Char:
    case Kind::Byte: return 1;
    case Kind::LongInt:
    case Kind::LongCard: return 4;
    case Kind::Array: {
        const std::uint64_t bytes = element.empty() ? 0 : elementCount() * element.front().size();
        // Held at FFFFFFFFh, so a huge nested array does not wrap to a small size. Ten elements of
        // 2 bytes give 20.
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, 0xFFFFFFFFu));
    }
    case Kind::Cardinal:
    case Kind::Integer:
    case Kind::Bitset:
    case Kind::Unknown: return 2;
    }
    return 2;
}

VariableType basicType(VariableType::Kind kind)
{
    // Indexed by the value of Kind, so the order must match the enum's; the last, empty name is
    // Unknown's.
    static constexpr const char* kNames[] = {"CARDINAL", "INTEGER", "BOOLEAN",  "CHAR",
                                             "BITSET",   "LONGINT", "LONGCARD", "BYTE", "ARRAY", ""};
    VariableType type;
    type.kind = kind;
    type.text = kNames[static_cast<int>(kind)];
    return type;
}

const DeclaredVariable* ModuleDeclarations::find(std::string_view name) const
{
    // The match is exact, case included, and the first one wins. The pointer goes into `variables`
    // and is good only while that list is unchanged.
    const auto at = std::find_if(variables.begin(), variables.end(),
                                 [name](const DeclaredVariable& v) { return v.name == name; });
    return at == variables.end() ? nullptr : &*at;
}

ModuleDeclarations readModuleDeclarations(std::string_view source)
{
    // The source needs to last only for this call; one with errors still gives what could be read,
    // with the problems beside it.
    return DeclarationReader(source).read();
}
