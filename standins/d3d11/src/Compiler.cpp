// The effect reader: a real preprocessor for conditionals and object-like macros, then a walk over
// the top-level declarations (variables, cbuffer members, functions, techniques and passes).
#include "Compiler.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdlib>
#include <set>
#include <sstream>

namespace StandIn {

namespace {

// Appends messages such as "a.fx(12): error X3000: ..." to a string that the caller owns. Only
// references to the file name and that string are kept, so both must outlive the object. Adding a
// message does not stop the caller; each stage has to test failed for itself.
class Errors
{
public:
    Errors(const std::string& fileName, std::string& sink) : file(fileName), text(sink) {}
    void Add(int line, int code, const std::string& message)
    {
        text += file + "(" + std::to_string(line) + "): error X" + std::to_string(code) + ": " + message + "\n";
        failed = true;
    }
    // Goes from false to true on the first message and is never reset. ReadEffect tests it between
    // stages, and the Reader tests it in its loops.
    bool failed = false;

private:
    const std::string& file;
    std::string& text;
};

// Comments become spaces; newlines inside block comments stay so line numbers hold.
std::string StripComments(const std::string& text, Errors& errors)
{
    std::string out;
    out.reserve(text.size());
    int line = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n')
                ++i;
            // The loop's own increment steps over the newline, so it is written and counted here.
            // A comment that ends with the text has no newline to write.
            if (i < text.size()) {
                out += '\n';
                ++line;
            }
        } else if (text[i] == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const int startLine = line;
            // Both opening characters are passed before the search starts; otherwise the star of
            // the opening could pair with a slash right after it and close the comment at once.
            i += 2;
            while (i + 1 < text.size() && !(text[i] == '*' && text[i + 1] == '/')) {
                if (text[i] == '\n') {
                    out += '\n';
                    ++line;
                }
                ++i;
            }
            // The search stops either on the closing pair or with fewer than two characters left.
            // The second case means the comment never closed, and the error names the line where
            // it opened. The text gathered so far is still returned, so Preprocess goes on and may
            // add further messages.
            if (i + 1 >= text.size()) {
                errors.Add(startLine, 1004, "unexpected end of file in comment");
                return out;
            }
            // This step and the loop's increment together pass the two closing characters.
            ++i;
            // The space keeps the words on both sides apart: "int", a comment and "x" must not
            // join into "intx".
            out += ' ';
        } else {
            if (text[i] == '\n')
                ++line;
            out += text[i];
        }
    }
    return out;
}

// The cast to unsigned char is needed because the character functions of the C library are
// undefined for negative values, which bytes above 127 have where char is signed.
bool IsIdentifierStart(char c)
{
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_';
}

bool IsIdentifierChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// Conditions of #if and #elif.
class Condition
{
public:
    // The expression and the macro table are held by reference and must outlive the object. The
    // depth counts how many macro values are being evaluated inside one another; Primary passes
    // one more for each.
    Condition(const std::string& expression, const std::map<std::string, std::string>& defined, int depth = 0)
        : text(expression), macros(defined), nesting(depth)
    {
    }

    // Succeeds only when the parse hit no error and used up the whole text, so "1 2" is rejected
    // although it starts with a valid number. On failure the value has no meaning.
    bool Evaluate(long& value)
    {
        // Ends macros that refer to themselves. With A defined as A, Primary opens one inner
        // Condition after another until the one at nesting 17 fails here, and the failure passes
        // back out to the first.
        if (nesting > 16)
            return false;
        value = Or();
        Skip();
        return ok && position == text.size();
    }

private:
    void Skip()
    {
        while (position < text.size() && std::isspace(static_cast<unsigned char>(text[position])))
            ++position;
    }
    // Skips white space, then consumes the token if it comes next. On a mismatch only the white
    // space has been consumed, so callers can try one operator after another.
    bool Take(const char* token)
    {
        Skip();
        const size_t length = std::strlen(token);
        if (text.compare(position, length, token) != 0)
            return false;
        // "=" must not take the first half of "==" and so on.
        if (length == 1 && position + 1 < text.size() && (token[0] == '<' || token[0] == '>' || token[0] == '!') &&
            text[position + 1] == '=')
            return false;
        position += length;
        return true;
    }
    // The methods from here to Primary form a recursive descent parser with one method per
    // precedence level, loosest first. Each calls the next tighter level for its operands and
    // loops over its own operators, which makes them group from the left. "1 + 2 * 3 == 7" reaches
    // Sum, which adds 1 and the 6 from Product, and Equality then compares 7 with 7 and gives 1.
    long Or()
    {
        long value = And();
        while (Take("||")) {
            // The right side is parsed into a variable before the operators are combined. Calling
            // And() inside the || expression would skip the call when the left side is true, and
            // the position would stay in front of unread text.
            const long right = And();
            value = value || right;
        }
        return value;
    }
    long And()
    {
        long value = Equality();
        while (Take("&&")) {
            // Parsed first for the same reason as in Or: a false left side must not keep the right
            // side's text from being consumed.
            const long right = Equality();
            value = value && right;
        }
        return value;
    }
    long Equality()
    {
        long value = Relation();
        for (;;) {
            if (Take("=="))
                value = value == Relation();
            else if (Take("!="))
                value = value != Relation();
            else
                return value;
        }
    }
    long Relation()
    {
        long value = Sum();
        for (;;) {
            // The two-character operators are tried before their one-character beginnings.
            if (Take("<="))
                value = value <= Sum();
            else if (Take(">="))
                value = value >= Sum();
            else if (Take("<"))
                value = value < Sum();
            else if (Take(">"))
                value = value > Sum();
            else
                return value;
        }
    }
    long Sum()
    {
        long value = Product();
        for (;;) {
            if (Take("+"))
                value += Product();
            else if (Take("-"))
                value -= Product();
            else
                return value;
        }
    }
    long Product()
    {
        long value = Unary();
        for (;;) {
            if (Take("*")) {
                value *= Unary();
            } else if (Take("/")) {
                const long right = Unary();
                // A zero divisor has no result, so the condition is marked invalid and Preprocess
                // reports it as X1017.
                if (right == 0) {
                    ok = false;
                    return 0;
                }
                value /= right;
            } else {
                return value;
            }
        }
    }
    long Unary()
    {
        // Calls itself for the operand, so prefixes can be stacked: "!!X" gives 0 or 1. Take
        // refuses the "!" of "!=", which leaves that operator to Equality.
        if (Take("!"))
            return !Unary();
        if (Take("-"))
            return -Unary();
        if (Take("+"))
            return Unary();
        return Primary();
    }
    long Primary()
    {
        Skip();
        if (Take("(")) {
            // Parentheses restart at the loosest level, so a full condition may stand inside them.
            const long value = Or();
            if (!Take(")"))
                ok = false;
            return value;
        }
        if (position < text.size() && std::isdigit(static_cast<unsigned char>(text[position]))) {
            char* end = nullptr;
            // Base 0 lets strtol choose the base from the prefix: "0x10" gives 16, "010" gives 8
            // and "10" gives 10.
            const long value = std::strtol(text.c_str() + position, &end, 0);
            position = static_cast<size_t>(end - text.c_str());
            while (position < text.size() && std::isalpha(static_cast<unsigned char>(text[position])))
                ++position;  // suffixes such as 1u or 1L
            return value;
        }
        if (position < text.size() && IsIdentifierStart(text[position])) {
            const std::string name = Identifier();
            // Tested before the macro lookup because the name after it must be checked for
            // existence and not replaced by its value. Both "defined X" and "defined(X)" are read;
            // a missing name or closing parenthesis makes the condition invalid.
            if (name == "defined") {
                const bool parenthesised = Take("(");
                Skip();
                const std::string macro = Identifier();
                if (macro.empty() || (parenthesised && !Take(")")))
                    ok = false;
                return macros.count(macro) ? 1 : 0;
            }
            const auto found = macros.find(name);
            // A name that is not defined, or is defined with no text, counts as 0, so "#if
            // FEATURE" is false in both cases while "defined(FEATURE)" is true in the second.
            if (found == macros.end() || found->second.empty())
                return 0;
            // The macro's text is evaluated as an expression of its own, with the same table, so a
            // macro may refer to other macros.
            Condition inner(found->second, macros, nesting + 1);
            long value = 0;
            if (!inner.Evaluate(value))
                ok = false;
            return value;
        }
        // Nothing that can start an operand was found, as at the end of "1 +" or in an empty pair
        // of parentheses.
        ok = false;
        return 0;
    }
    std::string Identifier()
    {
        const size_t start = position;
        while (position < text.size() && IsIdentifierChar(text[position]))
            ++position;
        return text.substr(start, position - start);
    }

    const std::string& text;
    const std::map<std::string, std::string>& macros;
    int nesting;
    size_t position = 0;
    // Cleared by any level that meets an error and never set again. Parsing carries on after that,
    // so the result counts only once Evaluate has looked at this flag.
    bool ok = true;
};

// Replaces object-like macros in an active line.
std::string Substitute(const std::string& line, const std::map<std::string, std::string>& macros, int depth = 0)
{
    // Each pass replaces names once, and a pass that changed something is followed by another, so
    // macros may expand to macros. The limit ends this for macros that name themselves: passes run
    // at depths 0 to 8, and the text is then returned as it stands.
    if (depth > 8)
        return line;
    std::string out;
    bool changed = false;
    for (size_t i = 0; i < line.size();) {
        // A name must not start in the middle of a word. In "2f" the f follows an identifier
        // character and is copied as it is, even if a macro f exists.
        if (IsIdentifierStart(line[i]) && (i == 0 || !IsIdentifierChar(line[i - 1]))) {
            size_t end = i;
            while (end < line.size() && IsIdentifierChar(line[end]))
                ++end;
            const std::string name = line.substr(i, end - i);
            const auto found = macros.find(name);
            if (found != macros.end()) {
                out += found->second;
                changed = true;
            } else {
                out += name;
            }
            i = end;
        } else {
            out += line[i++];
        }
    }
    return changed ? Substitute(out, macros, depth + 1) : out;
}

// Text made only of white space gives an empty string, since the second loop stops at the start
// already found.
std::string Trim(const std::string& text)
{
    size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])))
        ++start;
    size_t end = text.size();
    while (end > start && std::isspace(static_cast<unsigned char>(text[end - 1])))
        --end;
    return text.substr(start, end - start);
}

// The state of one open conditional. Preprocess keeps these on a stack, and the top entry decides
// whether the current line is kept.
struct Branch {
    // Whether the text around the conditional is kept. Without it, an #else inside a skipped block
    // would switch its lines on.
    bool parentActive;
    bool active;
    // Set once a branch of this conditional has been chosen, so at most one is kept. With "#if 0",
    // "#elif 1", "#elif 1", "#else", the second line sets it and the last two stay off.
    bool taken;
    bool seenElse;
    // The line of the opening directive, used when the text ends before its #endif.
    int line;
};

// Returns the kept text with macros replaced, with one output line for each input line:
// directives, skipped lines and joined lines leave empty ones behind. The line numbers that
// Tokenize counts later therefore match the source. The macro table is taken by value, so #define
// and #undef do not reach the caller's map.
std::string Preprocess(const std::string& source, std::map<std::string, std::string> macros, Errors& errors)
{
    const std::string text = StripComments(source, errors);
    std::vector<std::string> lines;
    {
        std::string current;
        for (char c : text) {
            if (c == '\n') {
                lines.push_back(current);
                current.clear();
            } else if (c != '\r') {
                current += c;
            }
        }
        // The text after the last newline is a line too, even when it is empty.
        lines.push_back(current);
    }
    std::vector<Branch> branches;
    std::string out;
    for (size_t index = 0; index < lines.size(); ++index) {
        const int lineNumber = static_cast<int>(index) + 1;
        std::string line = lines[index];
        int continued = 0;
        // Joins a line that ends in a backslash with the next one. The line number was taken
        // before, so errors point at the first of the joined lines. A backslash on the very last
        // line has nothing to join and stays.
        while (!line.empty() && line.back() == '\\' && index + 1 < lines.size()) {
            line.pop_back();
            line += lines[++index];
            ++continued;
        }
        // Taken before the directive is handled, so for #if and its relatives it describes the
        // surrounding text, which becomes parentActive.
        const bool active = branches.empty() || branches.back().active;
        const std::string trimmed = Trim(line);
        if (!trimmed.empty() && trimmed[0] == '#') {
            const std::string body = Trim(trimmed.substr(1));
            size_t nameEnd = 0;
            while (nameEnd < body.size() && IsIdentifierChar(body[nameEnd]))
                ++nameEnd;
            const std::string directive = body.substr(0, nameEnd);
            const std::string rest = Trim(body.substr(nameEnd));
            // A condition that cannot be read is reported and then counts as false, so the
            // conditional is still pushed and its #endif still finds a partner.
            const auto evaluate = [&](const std::string& expression) {
                long value = 0;
                Condition condition(expression, macros);
                if (expression.empty() || !condition.Evaluate(value)) {
                    errors.Add(lineNumber, 1017, "invalid preprocessor expression '" + expression + "'");
                    return false;
                }
                return value != 0;
            };
            if (directive == "if" || directive == "ifdef" || directive == "ifndef") {
                bool value = false;
                // Inside skipped text the condition is not read at all, so a bad expression there
                // gives no error. The entry is still pushed to keep the nesting right.
                if (active) {
                    if (directive == "if") {
                        value = evaluate(rest);
                    } else {
                        const std::string name = Trim(rest);
                        if (name.empty() || !IsIdentifierStart(name[0]))
                            errors.Add(lineNumber, 1007, "#" + directive + " needs a macro name");
                        // One comparison serves both directives: for #ifndef with an unknown
                        // macro, both sides are false and the result is true.
                        value = (macros.count(name) != 0) == (directive == "ifdef");
                    }
                }
                branches.push_back({active, active && value, active && value, false, lineNumber});
            } else if (directive == "elif") {
                if (branches.empty() || branches.back().seenElse) {
                    errors.Add(lineNumber, 1018, "#elif without #if");
                } else {
                    Branch& branch = branches.back();
                    // The order matters: the expression is evaluated only if the surrounding text
                    // is kept and no earlier branch was chosen. Otherwise it is neither computed
                    // nor reported.
                    const bool value = branch.parentActive && !branch.taken && evaluate(rest);
                    branch.active = value;
                    branch.taken = branch.taken || value;
                }
            } else if (directive == "else") {
                if (branches.empty() || branches.back().seenElse) {
                    errors.Add(lineNumber, 1018, "#else without #if");
                } else {
                    Branch& branch = branches.back();
                    branch.active = branch.parentActive && !branch.taken;
                    // Once #else is seen no further branch may follow; seenElse makes a later
                    // #elif or #else an error.
                    branch.taken = true;
                    branch.seenElse = true;
                }
            } else if (directive == "endif") {
                if (branches.empty())
                    errors.Add(lineNumber, 1019, "#endif without #if");
                else
                    branches.pop_back();
            } else if (!active) {
                // Other directives of skipped text are not read.
            } else if (directive == "define") {
                // Whether a macro takes arguments depends on the character right after its name:
                // "F(x)" is function-like, while "F (x)" is an object-like macro with the text
                // "(x)".
                size_t end = 0;
                while (end < rest.size() && IsIdentifierChar(rest[end]))
                    ++end;
                const std::string name = rest.substr(0, end);
                if (name.empty() || !IsIdentifierStart(name[0])) {
                    errors.Add(lineNumber, 1007, "#define needs a macro name");
                } else if (end < rest.size() && rest[end] == '(') {
                    macros[name] = "";  // function-like: only defined-ness is kept
                } else {
                    macros[name] = Trim(rest.substr(end));
                }
            } else if (directive == "undef") {
                macros.erase(Trim(rest));
            } else if (directive == "error") {
                errors.Add(lineNumber, 1503, "#error " + rest);
            } else if (directive == "include") {
                // No include handler exists here, so an #include in kept text fails the
                // compilation. In skipped text it has no effect.
                errors.Add(lineNumber, 1507, "failed to open source file: " + rest + " (no include handler)");
            } else if (directive == "pragma" || directive == "line") {
            } else {
                errors.Add(lineNumber, 1021, "invalid preprocessor command '" + directive + "'");
            }
            out += '\n';
        } else {
            out += active ? Substitute(line, macros) : std::string();
            out += '\n';
        }
        // Makes up for the joined lines: a macro spread over three lines wrote one newline above
        // and gets two more here.
        for (int i = 0; i < continued; ++i)
            out += '\n';
    }
    // The innermost open conditional is reported, as it is the last one pushed.
    if (!branches.empty())
        errors.Add(branches.back().line, 1004, "unexpected end of file: #if without #endif");
    return out;
}

// A piece of text with the source line it started on. Tokens have no kind; the Reader tells them
// apart by their text.
struct Token {
    std::string text;
    int line;
};

std::vector<Token> Tokenize(const std::string& text)
{
    std::vector<Token> tokens;
    int line = 1;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\n') {
            ++line;
            ++i;
        } else if (std::isspace(static_cast<unsigned char>(c))) {
            // Words, numbers and dots stay together, so "0.5f", "ps_4_0" and "input.uv" are one
            // token each.
            ++i;
        } else if (IsIdentifierChar(c) || c == '.') {
            size_t end = i;
            while (end < text.size() && (IsIdentifierChar(text[end]) || text[end] == '.'))
                ++end;
            tokens.push_back({text.substr(i, end - i), line});
            i = end;
        } else if (c == '"') {
            size_t end = i + 1;
            while (end < text.size() && text[end] != '"' && text[end] != '\n')
                ++end;
            tokens.push_back({text.substr(i, end + 1 - i), line});
            i = end + 1;
        } else {
            // Everything else becomes a token of one character, so "==" arrives as two. The Reader
            // can therefore match brackets, commas and semicolons by simple comparison.
            tokens.push_back({std::string(1, c), line});
            ++i;
        }
    }
    return tokens;
}

bool StartsWith(const std::string& text, const char* prefix)
{
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// The kind and float count of a type name.
void Classify(const std::string& type, EffectVariableInfo& variable)
{
    static const char* const kScalars[] = {"bool", "int", "uint", "dword", "float", "half", "double", "min16float"};
    for (const char* scalar : kScalars) {
        const size_t length = std::strlen(scalar);
        // Tests for a prefix only; the rest of the name then has to be empty, a digit, or digit,
        // x, digit. A type name that merely begins with a scalar's name matches none of these and
        // goes on to the tests below.
        if (type.compare(0, length, scalar) != 0)
            continue;
        const std::string suffix = type.substr(length);
        if (suffix.empty()) {
            variable.kind = VariableKind::Scalar;
            variable.floats = 1;
            return;
        }
        if (suffix.size() == 1 && suffix[0] >= '1' && suffix[0] <= '4') {
            variable.kind = VariableKind::Vector;
            variable.floats = suffix[0] - '0';
            return;
        }
        if (suffix.size() == 3 && suffix[1] == 'x' && suffix[0] >= '1' && suffix[0] <= '4' && suffix[2] >= '1' &&
            suffix[2] <= '4') {
            variable.kind = VariableKind::Matrix;
            // Rows times columns: "float4x3" has the suffix "4x3" and gives 12 floats.
            variable.floats = (suffix[0] - '0') * (suffix[2] - '0');
            return;
        }
    }
    if (type == "vector") {
        variable.kind = VariableKind::Vector;
        variable.floats = 4;
    } else if (type == "matrix") {
        variable.kind = VariableKind::Matrix;
        variable.floats = 16;
    } else if (StartsWith(type, "Texture") || StartsWith(type, "texture") || type == "Buffer" ||
               StartsWith(type, "StructuredBuffer") || type == "ByteAddressBuffer" || StartsWith(type, "RWTexture")) {
        variable.kind = VariableKind::ShaderResource;
        // Objects hold no floats, so their count is 0 and stays 0 when Declaration multiplies it
        // by an array size.
        variable.floats = 0;
    } else if (StartsWith(type, "Sampler") || StartsWith(type, "sampler")) {
        variable.kind = VariableKind::Sampler;
        variable.floats = 0;
    } else if (type == "BlendState" || type == "DepthStencilState" || type == "RasterizerState") {
        variable.kind = VariableKind::State;
        variable.floats = 0;
    } else {
        variable.kind = VariableKind::Other;
        variable.floats = 0;
    }
}

bool IsQualifier(const std::string& word)
{
    static const std::set<std::string> kQualifiers = {"static",       "uniform",     "const",    "extern",
                                                      "shared",       "groupshared", "volatile", "row_major",
                                                      "column_major", "precise",     "inline",   "nointerpolation"};
    return kQualifiers.count(word) != 0;
}

bool IsIdentifierToken(const std::string& text)
{
    return !text.empty() && IsIdentifierStart(text[0]);
}

class Reader
{
public:
    // Keeps references to the tokens, the result and the error sink, which must all outlive the
    // reader.
    Reader(const std::vector<Token>& tokenList, EffectInfo& effectInfo, Errors& errorSink)
        : tokens(tokenList), info(effectInfo), errors(errorSink)
    {
    }

    void Run()
    {
        // The test of failed is what ends this loop after an error, since several error paths
        // return without moving the position.
        while (!AtEnd() && !errors.failed)
            TopLevel();
        if (errors.failed)
            return;
        // Shader names are checked only after the whole text was read, so a pass may name a
        // function defined further down. The set also merges functions of the same name.
        std::set<std::string> functions(info.functions.begin(), info.functions.end());
        for (const EffectTechniqueInfo& technique : info.techniques) {
            for (const EffectPassInfo& pass : technique.passes) {
                for (const std::string& shader : pass.shaders) {
                    if (!functions.count(shader))
                        errors.Add(LineOfLast(), 3004,
                                   "undeclared identifier '" + shader + "' in pass '" + technique.name +
                                       "::" + pass.name + "'");
                }
            }
        }
    }

private:
    bool AtEnd() const { return position >= tokens.size(); }
    const std::string& Peek(size_t ahead = 0) const
    {
        // Reading past the end gives an empty string instead of an error. A token holds at least
        // one character, so this matches none of the texts compared against.
        static const std::string kEnd;
        return position + ahead < tokens.size() ? tokens[position + ahead].text : kEnd;
    }
    int Line() const { return AtEnd() ? LineOfLast() : tokens[position].line; }
    // Gives errors at the end of the text a line to name: that of the last token, or 1 when there
    // are no tokens.
    int LineOfLast() const { return tokens.empty() ? 1 : tokens.back().line; }
    bool Accept(const char* text)
    {
        if (Peek() != text)
            return false;
        ++position;
        return true;
    }
    // Consumes the token or reports what stands there instead. The position does not move on a
    // mismatch, so the caller has to give up.
    bool Expect(const char* text)
    {
        if (Accept(text))
            return true;
        errors.Add(Line(), 3000,
                   std::string("syntax error: expected '") + text + "' but found '" +
                       (AtEnd() ? std::string("end of file") : Peek()) + "'");
        return false;
    }

    // Skips a balanced group that starts at the current open token.
    void SkipGroup(const char* open, const char* close)
    {
        const int line = Line();
        int depth = 0;
        // The body runs before the test because the depth is still 0 at the opening token; callers
        // check that this token comes next. For "(a(b))" the depth goes 1, 2, 1, 0, and the
        // position ends after the last parenthesis.
        do {
            if (AtEnd()) {
                // The line was saved at the start, so the message points at the opening token and
                // not at the end of the text.
                errors.Add(line, 3000, std::string("unexpected end of file: '") + open + "' is not closed");
                return;
            }
            if (Peek() == open)
                ++depth;
            else if (Peek() == close)
                --depth;
            else if (Peek() == "}" && std::strcmp(close, "}") != 0) {
                errors.Add(Line(), 3000, std::string("syntax error: unexpected '}' before '") + close + "'");
                return;
            }
            ++position;
        } while (depth > 0);
    }

    // To the ';' that ends a statement at this level (groups skipped).
    void SkipStatement()
    {
        while (!AtEnd() && Peek() != ";" && !errors.failed) {
            if (Peek() == "{")
                SkipGroup("{", "}");
            else if (Peek() == "(")
                SkipGroup("(", ")");
            else if (Peek() == "}") {
                errors.Add(Line(), 3000, "syntax error: unexpected '}'");
                return;
            } else
                ++position;
        }
        // Consumes the semicolon the loop stopped at, or reports the end of the text.
        Expect(";");
    }

    void TopLevel()
    {
        // A reference into the token list, which does not change while reading, so it stays valid
        // and keeps its text when the position moves on.
        const std::string& word = Peek();
        if (word == ";") {
            ++position;
        } else if (word == "}") {
            errors.Add(Line(), 3000, "syntax error: unexpected '}'");
        } else if (word == "[") {
            SkipGroup("[", "]");  // an attribute such as [maxvertexcount(4)]
        } else if (word == "technique11" || word == "technique10" || word == "technique") {
            ++position;
            Technique();
        } else if (word == "cbuffer" || word == "tbuffer") {
            ++position;
            Buffer();
        } else if (word == "struct" || word == "typedef" || word == "interface" || word == "class") {
            ++position;
            SkipStatement();
        } else if (word == "fxgroup") {
            ++position;
            SkipStatement();
        } else if (IsIdentifierToken(word)) {
            Declaration(false);
        } else {
            errors.Add(Line(), 3000, "syntax error: unexpected token '" + word + "'");
        }
    }

    void Technique()
    {
        EffectTechniqueInfo technique;
        if (!IsIdentifierToken(Peek())) {
            errors.Add(Line(), 3000, "syntax error: a technique needs a name");
            return;
        }
        technique.name = tokens[position++].text;
        if (Peek() == "<")
            SkipGroup("<", ">");
        if (!Expect("{"))
            return;
        while (!AtEnd() && Peek() != "}" && !errors.failed) {
            if (!Accept("pass")) {
                errors.Add(Line(), 3000, "syntax error: expected 'pass' in technique '" + technique.name + "'");
                return;
            }
            EffectPassInfo pass;
            if (IsIdentifierToken(Peek()))
                pass.name = tokens[position++].text;
            else
                pass.name = "P" + std::to_string(technique.passes.size());
            if (Peek() == "<")
                SkipGroup("<", ">");
            if (!Expect("{"))
                return;
            // The opening brace has already been consumed, so counting starts at 1 and the loop
            // ends just after the brace that closes the pass.
            int depth = 1;
            const int line = Line();
            while (depth > 0) {
                if (AtEnd()) {
                    errors.Add(line, 3000, "unexpected end of file in pass '" + pass.name + "'");
                    return;
                }
                if (Peek() == "{")
                    ++depth;
                else if (Peek() == "}")
                    --depth;
                else if (Peek() == "CompileShader" && Peek(1) == "(" && Peek(3) == "," && IsIdentifierToken(Peek(4)))
                    pass.shaders.push_back(Peek(4));
                ++position;
            }
            // Stored only once its closing brace was found.
            technique.passes.push_back(pass);
        }
        if (!Expect("}"))
            return;
        Accept(";");
        for (const EffectTechniqueInfo& other : info.techniques) {
            if (other.name == technique.name)
                errors.Add(Line(), 3003, "redefinition of technique '" + technique.name + "'");
        }
        info.techniques.push_back(technique);
    }

    void Buffer()
    {
        // The name of the buffer is optional and is not kept; its members are recorded as ordinary
        // global variables.
        if (IsIdentifierToken(Peek()))
            ++position;
        if (Accept(":"))
            SkipRegister();
        if (!Expect("{"))
            return;
        while (!AtEnd() && Peek() != "}" && !errors.failed)
            Declaration(true);
        if (Expect("}"))
            Accept(";");
    }

    void SkipRegister()
    {
        // register(b0) or a semantic
        if (IsIdentifierToken(Peek()))
            ++position;
        if (Peek() == "(")
            SkipGroup("(", ")");
    }

    // Reads one type followed by one or more declarators, as in "float a, b[2];". What follows the
    // first name decides the case: an opening parenthesis hands over to Function. Inside a buffer
    // a function is an error.
    void Declaration(bool inBuffer)
    {
        bool isStatic = false;
        while (IsQualifier(Peek())) {
            isStatic = isStatic || Peek() == "static";
            ++position;
        }
        if (!IsIdentifierToken(Peek())) {
            errors.Add(Line(), 3000, "syntax error: unexpected token '" + Peek() + "'");
            return;
        }
        std::string type = tokens[position++].text;
        if (Peek() == "<") {
            // Template arguments such as Texture2D<float4>.
            const size_t start = position;
            SkipGroup("<", ">");
            // The argument tokens are joined without spaces, so "Texture2D < float4 >" is stored
            // as "Texture2D<float4>". SerializeEffect relies on this, since its fields are
            // separated by spaces.
            for (size_t i = start; i < position; ++i)
                type += tokens[i].text;
        }
        for (;;) {
            if (!IsIdentifierToken(Peek())) {
                errors.Add(Line(), 3000, "syntax error: expected a name after '" + type + "'");
                return;
            }
            const int line = Line();
            const std::string name = tokens[position++].text;
            if (Peek() == "(") {
                Function(name, inBuffer, line);
                return;
            }
            EffectVariableInfo variable;
            variable.name = name;
            variable.type = type;
            // The kind depends on the name before the template arguments only.
            Classify(type.substr(0, type.find('<')), variable);
            int elements = 1;
            while (Accept("[")) {
                if (AtEnd())
                    break;
                // The sizes of all dimensions are multiplied: "float4 m[2][3]" has 6 elements and
                // 24 floats. Macros were replaced earlier, so a size given by one is a number by
                // now. A size that does not read as a positive number, such as empty brackets,
                // counts as 1.
                elements *= std::max(1, std::atoi(Peek().c_str()));
                while (!AtEnd() && Peek() != "]")
                    ++position;
                if (!Expect("]"))
                    return;
            }
            variable.floats *= elements;
            if (Accept(":"))
                SkipRegister();
            if (Peek() == "<")
                SkipGroup("<", ">");
            // Only samplers and state objects may have a block of settings right after the name;
            // it is skipped unread.
            if (Peek() == "{" && (variable.kind == VariableKind::Sampler || variable.kind == VariableKind::State))
                SkipGroup("{", "}");
            if (Accept("=")) {
                // The initial value is skipped, not stored. Groups are passed whole, so the commas
                // in "float4(0, 0, 0, 1)" do not end the declarator.
                while (!AtEnd() && Peek() != ";" && Peek() != "," && !errors.failed) {
                    if (Peek() == "{")
                        SkipGroup("{", "}");
                    else if (Peek() == "(")
                        SkipGroup("(", ")");
                    else if (Peek() == "}") {
                        errors.Add(Line(), 3000, "syntax error: unexpected '}'");
                        return;
                    } else
                        ++position;
                }
            }
            // Static globals are read to get past them, but they are not recorded as effect
            // variables.
            if (!isStatic) {
                for (const EffectVariableInfo& other : info.variables) {
                    if (other.name == name)
                        errors.Add(line, 3003, "redefinition of '" + name + "'");
                }
                info.variables.push_back(variable);
            }
            if (Accept(","))
                continue;
            if (Accept(";"))
                return;
            // The block form of a sampler or state object may omit the ';'.
            if (variable.kind != VariableKind::Sampler && variable.kind != VariableKind::State)
                errors.Add(Line(), 3000, "syntax error: missing ';' after '" + name + "'");
            return;
        }
    }

    // Called with the position on the opening parenthesis of the parameters. Parameters and body
    // are only checked for balanced brackets.
    void Function(const std::string& name, bool inBuffer, int line)
    {
        if (inBuffer) {
            errors.Add(line, 3000, "syntax error: a function inside a constant buffer");
            return;
        }
        SkipGroup("(", ")");
        if (Accept(":"))
            SkipRegister();
        if (Accept(";"))
            return;  // a declaration only
        if (Peek() != "{") {
            errors.Add(Line(), 3000, "syntax error: expected a function body for '" + name + "'");
            return;
        }
        SkipGroup("{", "}");
        // Reached only for a function with a body. A prototype alone is not recorded, so a pass
        // that names it fails the check in Run.
        info.functions.push_back(name);
    }

    const std::vector<Token>& tokens;
    EffectInfo& info;
    Errors& errors;
    size_t position = 0;
};

// These words are part of the blob format: SerializeEffect writes them and DeserializeEffect
// compares against them. A new kind needs a case here and an entry in the kKinds table there;
// without the case it would be written as "other".
const char* KindName(VariableKind kind)
{
    switch (kind) {
    case VariableKind::Scalar:
        return "scalar";
    case VariableKind::Vector:
        return "vector";
    case VariableKind::Matrix:
        return "matrix";
    case VariableKind::ShaderResource:
        return "resource";
    case VariableKind::Sampler:
        return "sampler";
    case VariableKind::State:
        return "state";
    default:
        return "other";
    }
}

}  // namespace

// Runs the stages in order: Preprocess, Tokenize, then the Reader, which fills info. Messages are
// added to whatever errorText already holds. The result is reset at the start and may be partly
// filled when this returns false.
bool ReadEffect(const std::string& file, const std::string& text, const std::map<std::string, std::string>& macros,
                EffectInfo& info, std::string& errorText)
{
    Errors errors(file, errorText);
    info = EffectInfo();
    info.file = file;
    const std::string preprocessed = Preprocess(text, macros, errors);
    // A text with preprocessor errors is not parsed, because a wrongly chosen branch would cause
    // misleading follow-up errors.
    if (errors.failed)
        return false;
    const std::vector<Token> tokens = Tokenize(preprocessed);
    Reader reader(tokens, info, errors);
    reader.Run();
    return !errors.failed;
}

// Writes one record per line with fields separated by spaces. Function names and the shaders of
// each pass are left out, as they only serve the check in Run. A "float4x4 World" becomes "var
// matrix 16 float4x4 World".
std::string SerializeEffect(const EffectInfo& info)
{
    std::ostringstream out;
    out << "NBFX1\nfile " << info.file << "\n";
    for (const EffectVariableInfo& variable : info.variables)
        out << "var " << KindName(variable.kind) << ' ' << variable.floats << ' ' << variable.type << ' '
            << variable.name << "\n";
    for (const EffectTechniqueInfo& technique : info.techniques) {
        out << "tech " << technique.name << "\n";
        // The passes directly follow their technique, and this order is the only link between them
        // in the blob.
        for (const EffectPassInfo& pass : technique.passes)
            out << "pass " << pass.name << "\n";
    }
    return out.str();
}

// Reads the format of SerializeEffect. A wrong first line returns false and leaves info untouched;
// a bad record later returns false with info partly filled.
bool DeserializeEffect(const std::string& blob, EffectInfo& info)
{
    std::istringstream in(blob);
    std::string line;
    if (!std::getline(in, line) || line != "NBFX1")
        return false;
    info = EffectInfo();
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string what;
        fields >> what;
        if (what == "file") {
            // Reads the rest of the line, not one word, so a path with spaces stays whole.
            std::getline(fields >> std::ws, info.file);
        } else if (what == "var") {
            EffectVariableInfo variable;
            std::string kind;
            fields >> kind >> variable.floats >> variable.type >> variable.name;
            static const VariableKind kKinds[] = {
                VariableKind::Scalar,  VariableKind::Vector, VariableKind::Matrix, VariableKind::ShaderResource,
                VariableKind::Sampler, VariableKind::State,  VariableKind::Other};
            bool known = false;
            for (VariableKind candidate : kKinds) {
                if (kind == KindName(candidate)) {
                    variable.kind = candidate;
                    known = true;
                }
            }
            // A line that is cut short or has no number in the count field leaves the name empty
            // and is rejected here. Counts may run from 0 to 4096; an array of 256 float4x4
            // matrices reaches exactly 4096.
            if (!known || variable.name.empty() || variable.floats < 0 || variable.floats > 4096)
                return false;
            info.variables.push_back(variable);
        } else if (what == "tech") {
            EffectTechniqueInfo technique;
            fields >> technique.name;
            info.techniques.push_back(technique);
        } else if (what == "pass") {
            // A pass belongs to the technique read last, so one that comes before any technique
            // makes the blob invalid.
            if (info.techniques.empty())
                return false;
            EffectPassInfo pass;
            fields >> pass.name;
            info.techniques.back().passes.push_back(pass);
        } else if (!what.empty()) {
            // An unknown record fails the whole blob, while blank lines are passed over.
            return false;
        }
    }
    return true;
}

}  // namespace StandIn
