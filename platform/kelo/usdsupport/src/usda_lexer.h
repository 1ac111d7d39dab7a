// Tokens of `.usda` text, with the line and column each starts at.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace KeloUsdSupport {

// Carries the place of an error, counted from 1, from the lexer or the reader up to readUsda,
// which puts it in front of the message.
struct UsdaError : std::runtime_error {
    UsdaError(std::size_t line, std::size_t column, const std::string& what)
        : std::runtime_error(what), line(line), column(column) {}
    std::size_t line;
    std::size_t column;
};

struct UsdaToken {
    enum Kind { End, Word, Number, String, Asset, Path, Punct };
    Kind kind = End;
    // Words and numbers keep their spelling here; numbers are converted by the reader, which knows
    // the wanted type.
    std::string text;  // decoded text of strings, assets and paths
    char punct = 0;
    std::size_t line = 1;
    std::size_t column = 1;

    bool Is(char c) const { return kind == Punct && punct == c; }
    bool IsWord(std::string_view word) const { return kind == Word && text == word; }
};

class UsdaLexer {
public:
    explicit UsdaLexer(std::string_view text, std::size_t start = 0);

    // The reference is to _next, so its contents change once Next is called and another token is
    // scanned.
    const UsdaToken& Peek();
    UsdaToken Next();
    // Throws a UsdaError at the next token's place.
    [[noreturn]] void Fail(const std::string& what);

private:
    UsdaToken Scan();
    void SkipSpaceAndComments();
    // Reads '\0' past the end, so scanners can look ahead without a bounds check.
    char At(std::size_t offset = 0) const { return _pos + offset < _text.size() ? _text[_pos + offset] : '\0'; }
    void Advance(std::size_t n = 1);
    [[noreturn]] void FailHere(const std::string& what) const;
    std::string ScanQuoted(char quote);
    std::string ScanAsset();
    std::string ScanPath();
    std::string ScanNumber();

    // A view: the text must outlive the lexer.
    std::string_view _text;
    std::size_t _pos;
    std::size_t _line = 1;
    std::size_t _column = 1;
    bool _peeked = false;
    UsdaToken _next;
};

}  // namespace KeloUsdSupport
