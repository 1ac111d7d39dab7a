/*
 * Turns `.usda` text into tokens on demand, holding one token of lookahead. Peek scans a token
 * when none is held, and Next hands the held one over; Scan skips blanks and comments, notes the
 * position and picks a scanner by the first character. The text position moves through Advance
 * alone, which keeps line and column in step with it. Malformed input is thrown as a UsdaError, so
 * callers never see an error token.
 */
#include "usda_lexer.h"

namespace KeloUsdSupport {

namespace {

// Letters are tested as ASCII ranges, so the result doesn't depend on the locale or on whether
// char is signed.
bool IsWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsWordChar(char c) { return IsWordStart(c) || IsDigit(c) || c == ':'; }

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Walks to `start` instead of jumping there, so that errors count lines from the beginning of the
// whole text. A start past the end stops at the end.
UsdaLexer::UsdaLexer(std::string_view text, std::size_t start) : _text(text), _pos(0) {
    while (_pos < start && _pos < _text.size()) Advance();
}

// Columns count bytes: a tab or a '\r' adds one, and a multi-byte character adds one for each of
// its bytes.
void UsdaLexer::Advance(std::size_t n) {
    for (; n && _pos < _text.size(); --n, ++_pos) {
        if (_text[_pos] == '\n') {
            ++_line;
            _column = 1;
        } else {
            ++_column;
        }
    }
}

void UsdaLexer::FailHere(const std::string& what) const { throw UsdaError(_line, _column, what); }

void UsdaLexer::Fail(const std::string& what) {
    // Peek may have to scan first. If that token is malformed, the scanner's own error is thrown
    // in place of `what`.
    const UsdaToken& at = Peek();
    throw UsdaError(at.line, at.column, what);
}

const UsdaToken& UsdaLexer::Peek() {
    if (!_peeked) {
        _next = Scan();
        _peeked = true;
    }
    return _next;
}

UsdaToken UsdaLexer::Next() {
    Peek();
    _peeked = false;
    // The text is moved out, so a reference obtained from Peek must not be read for its text after
    // this call.
    return std::move(_next);
}

void UsdaLexer::SkipSpaceAndComments() {
    while (_pos < _text.size()) {
        const char c = At();
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            Advance();
        } else if (c == '#' || (c == '/' && At(1) == '/')) {
            while (_pos < _text.size() && At() != '\n') Advance();
        } else if (c == '/' && At(1) == '*') {
            // The opening place is kept because an unclosed comment runs to the end of the text,
            // where the current position would tell the user nothing.
            const std::size_t line = _line, column = _column;
            Advance(2);
            while (_pos < _text.size() && !(At() == '*' && At(1) == '/')) Advance();
            if (_pos >= _text.size()) throw UsdaError(line, column, "unterminated comment");
            Advance(2);
        } else {
            return;
        }
    }
}

UsdaToken UsdaLexer::Scan() {
    SkipSpaceAndComments();
    UsdaToken token;
    token.line = _line;
    token.column = _column;
    // A default token has kind End, so the end of the text can be peeked at repeatedly without an
    // error.
    if (_pos >= _text.size()) return token;
    const char c = At();
    if (IsWordStart(c)) {
        const std::size_t start = _pos;
        // A ':' joins namespaces only when a name follows ("nan: 1" is a word and a colon).
        while (IsWordChar(At()) && (At() != ':' || IsWordStart(At(1)))) Advance();
        token.kind = UsdaToken::Word;
        token.text = std::string(_text.substr(start, _pos - start));
    } else if (IsDigit(c) || ((c == '-' || c == '+' || c == '.') && (IsDigit(At(1)) || (At(1) == '.' && IsDigit(At(2))))) ||
               ((c == '-' || c == '+') && _text.substr(_pos + 1, 3) == "inf")) {
        token.kind = UsdaToken::Number;
        token.text = ScanNumber();
    } else if (c == '"' || c == '\'') {
        token.kind = UsdaToken::String;
        token.text = ScanQuoted(c);
    } else if (c == '@') {
        token.kind = UsdaToken::Asset;
        token.text = ScanAsset();
    } else if (c == '<') {
        token.kind = UsdaToken::Path;
        token.text = ScanPath();
    } else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7f) {
        FailHere("unexpected character");
    } else {
        token.kind = UsdaToken::Punct;
        token.punct = c;
        Advance();
    }
    return token;
}

std::string UsdaLexer::ScanNumber() {
    const std::size_t start = _pos, line = _line, column = _column;
    if (At() == '-' || At() == '+') Advance();
    if (_text.substr(_pos, 3) == "inf") {
        Advance(3);
        return std::string(_text.substr(start, _pos - start));
    }
    while (IsDigit(At())) Advance();
    if (At() == '.') {
        Advance();
        while (IsDigit(At())) Advance();
    }
    // The exponent is taken when it has a digit. Advance(2) passes "e-" in "1e-5" and "e5" in
    // "1e5". In "1e" the 'e' stays behind and the check below rejects the number.
    if ((At() == 'e' || At() == 'E') && (IsDigit(At(1)) || ((At(1) == '-' || At(1) == '+') && IsDigit(At(2))))) {
        Advance(2);
        while (IsDigit(At())) Advance();
    }
    if (IsWordStart(At()) || At() == '.') throw UsdaError(line, column, "bad number");
    return std::string(_text.substr(start, _pos - start));
}

std::string UsdaLexer::ScanQuoted(char quote) {
    const std::size_t line = _line, column = _column;
    // Needs three quotes in a row, so an empty string "" is still read as the single form. Triple
    // quoted text may span lines.
    const bool triple = At(1) == quote && At(2) == quote;
    Advance(triple ? 3 : 1);
    std::string out;
    while (true) {
        if (_pos >= _text.size()) throw UsdaError(line, column, "unterminated string");
        const char c = At();
        if (triple && c == quote && At(1) == quote && At(2) == quote) {
            Advance(3);
            return out;
        }
        if (!triple && c == quote) {
            Advance();
            return out;
        }
        if (!triple && (c == '\n' || c == '\r')) throw UsdaError(line, column, "unterminated string");
        if (c != '\\') {
            out += c;
            Advance();
            continue;
        }
        Advance();
        if (_pos >= _text.size()) throw UsdaError(line, column, "unterminated string");
        const char e = At();
        Advance();
        switch (e) {
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case 'a': out += '\a'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'v': out += '\v'; break;
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
            int value = e - '0';
            // Takes at most three octal digits: "\101" gives 1, 8, then 65, which is 'A'. The mask
            // below cuts values above 255, so "\777" becomes 255.
            for (int i = 0; i < 2 && At() >= '0' && At() <= '7'; ++i, Advance()) value = value * 8 + (At() - '0');
            out += static_cast<char>(value & 0xff);
            break;
        }
        case 'x': {
            const int high = HexValue(At()), low = HexValue(At(1));
            if (high < 0 || low < 0) FailHere("bad \\x escape");
            Advance(2);
            out += static_cast<char>(high * 16 + low);
            break;
        }
        // A backslash before a newline drops both, which lets a single quoted string go on in the
        // next line.
        case '\n': break;
        default: out += e; break;
        }
    }
}

std::string UsdaLexer::ScanAsset() {
    const std::size_t line = _line, column = _column;
    std::string out;
    // Tested before the single form, which would read the first two marks as an empty path. This
    // form may hold '@' and newlines, and writes "@@@" itself as "\@@@".
    if (_text.substr(_pos, 3) == "@@@") {
        Advance(3);
        while (true) {
            if (_pos >= _text.size()) throw UsdaError(line, column, "unterminated asset path");
            if (_text.substr(_pos, 4) == "\\@@@") {
                out += "@@@";
                Advance(4);
            } else if (_text.substr(_pos, 3) == "@@@") {
                Advance(3);
                return out;
            } else {
                out += At();
                Advance();
            }
        }
    }
    Advance();
    while (At() != '@') {
        // At() gives '\0' at the end of the text, so the loop is entered there and this check ends
        // it.
        if (_pos >= _text.size() || At() == '\n') throw UsdaError(line, column, "unterminated asset path");
        out += At();
        Advance();
    }
    Advance();
    return out;
}

std::string UsdaLexer::ScanPath() {
    const std::size_t line = _line, column = _column;
    Advance();
    std::string out;
    while (At() != '>') {
        if (_pos >= _text.size() || At() == '\n') throw UsdaError(line, column, "unterminated path");
        out += At();
        Advance();
    }
    Advance();
    return out;
}

}  // namespace KeloUsdSupport
