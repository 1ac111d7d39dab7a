/*
 * Formats, splits, joins and compares strings, and cuts names out of paths as text. The functions
 * share no state. The ordering at the end walks both strings together, comparing runs of digits by
 * their value and letters without regard to case.
 */
#include "pxr/base/tf/stringUtils.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>

PXR_NAMESPACE_OPEN_SCOPE

std::string TfStringPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Measuring uses up an argument list, so the first pass works on a copy and leaves args for
    // the second.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        // One more character makes room for the terminator that vsnprintf writes; pop_back then
        // drops it.
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.pop_back();
    }
    va_end(args);
    return text;
}

std::vector<std::string> TfStringSplit(std::string_view text, std::string_view separator) {
    std::vector<std::string> parts;
    // Empty text has no parts, yet empty parts inside text are kept: "a,,b" split at "," gives
    // "a", "" and "b".
    if (text.empty()) return parts;
    // An empty separator would be found at the same place again and again, and the loop would not
    // end.
    if (separator.empty()) return {std::string(text)};
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::string_view::npos; start = at + separator.size())
        parts.emplace_back(text.substr(start, at - start));
    parts.emplace_back(text.substr(start));
    return parts;
}

std::string TfStringJoin(const std::vector<std::string>& parts, const char* separator) {
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) joined += separator;
        joined += parts[i];
    }
    return joined;
}

bool TfStringStartsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

bool TfStringEndsWith(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

// Trailing slashes are dropped first, so "a/b/" gives "b"; a lone "/" gives an empty name.
std::string TfGetBaseName(std::string_view path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    const std::size_t slash = path.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Keeps the last slash: "a/b" gives "a/".
std::string TfGetPathName(std::string_view path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

std::string TfStringGetSuffix(std::string_view name, char delimiter) {
    const std::size_t at = name.rfind(delimiter);
    return at == std::string_view::npos ? std::string() : std::string(name.substr(at + 1));
}

bool TfDictionaryLessThan::operator()(std::string_view a, std::string_view b) const noexcept {
    auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    // The cast matters because tolower is undefined for negative values other than EOF.
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    // The first difference that only case or leading zeros make, used when
    // nothing else tells the strings apart: negative when a goes first.
    int tieBreak = 0;
    std::size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            std::size_t zerosA = 0, zerosB = 0;
            while (i < a.size() && a[i] == '0') ++i, ++zerosA;
            while (j < b.size() && b[j] == '0') ++j, ++zerosB;
            const std::size_t startA = i, startB = j;
            while (i < a.size() && isDigit(a[i])) ++i;
            while (j < b.size() && isDigit(b[j])) ++j;
            const std::string_view runA = a.substr(startA, i - startA), runB = b.substr(startB, j - startB);
            // With leading zeros skipped, the longer run is the larger number, so "file9" goes
            // before "file10". Nothing is converted, so runs of any length cannot overflow.
            if (runA.size() != runB.size()) return runA.size() < runB.size();
            if (runA != runB) return runA < runB;
            if (!tieBreak && zerosA != zerosB) tieBreak = zerosA < zerosB ? -1 : 1;
            continue;
        }
        const char ca = lower(a[i]), cb = lower(b[j]);
        if (ca != cb) return ca < cb;
        if (!tieBreak && a[i] != b[j]) tieBreak = a[i] < b[j] ? -1 : 1;
        ++i, ++j;
    }
    // The string that ends first goes first, whatever tieBreak says: "b" precedes "Ba".
    if (i < a.size() || j < b.size()) return i == a.size();
    // Identical strings leave zero here and compare false, as a strict ordering requires.
    return tieBreak < 0;
}

PXR_NAMESPACE_CLOSE_SCOPE
