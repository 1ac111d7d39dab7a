#include "hdKelo/exporter/name_pattern.h"

#include <cctype>
#include <optional>
#include <utility>

namespace {

unsigned char folded(char c, bool caseSensitive) {
    const auto byte = static_cast<unsigned char>(c);
    return caseSensitive ? byte : static_cast<unsigned char>(std::tolower(byte));
}

// Matches one bracket expression starting after "[" against `c`: whether it
// matched and where the pattern goes on, or nothing when it is not closed.
std::optional<std::pair<bool, const char*>> matchBracket(const char* p, unsigned char c, bool caseSensitive) {
    const bool negated = *p == '!' || *p == '^';
    if (negated) ++p;
    bool matched = false;
    while (*p != ']') {
        if (*p == '\0') return std::nullopt;
        if (*p == '\\' && p[1] != '\0') ++p;
        const unsigned char low = folded(*p, caseSensitive);
        ++p;
        unsigned char high = low;
        if (*p == '-' && p[1] != ']' && p[1] != '\0') {
            ++p;
            if (*p == '\\' && p[1] != '\0') ++p;
            high = folded(*p, caseSensitive);
            ++p;
        }
        if (c >= low && c <= high) matched = true;
    }
    return std::pair{matched != negated, p + 1};
}

// One character step of the pattern at `p` against the subject character
// `c`: where the pattern goes on, or null when the step fails; `unclosed` is
// raised by a bracket expression without its closing bracket.
const char* matchStep(const char* p, const char* s, bool caseSensitive, bool& unclosed) {
    if (*s == '\0') return nullptr;
    switch (*p) {
    case '?':
        return p + 1;
    case '[': {
        const auto bracket = matchBracket(p + 1, folded(*s, caseSensitive), caseSensitive);
        if (!bracket) unclosed = true;
        return bracket && bracket->first ? bracket->second : nullptr;
    }
    case '\\':
        if (p[1] != '\0') ++p;
        [[fallthrough]];
    default:
        return folded(*p, caseSensitive) == folded(*s, caseSensitive) ? p + 1 : nullptr;
    }
}

// Iterative matching with one backtrack point, the last star: a later star
// supersedes an earlier one, since whatever the earlier star could still
// absorb the later one can too. Time is bounded by pattern times subject
// length, so a scene-authored pattern cannot stall the caller.
bool matchWhole(const char* p, const char* s, bool caseSensitive) {
    const char* starPattern = nullptr;
    const char* starSubject = nullptr;
    for (;;) {
        if (*p == '*') {
            while (*p == '*') ++p;
            if (*p == '\0') return true;
            starPattern = p;
            starSubject = s;
            continue;
        }
        if (*p == '\0' && *s == '\0') return true;
        bool unclosed = false;
        const char* next = *p == '\0' ? nullptr : matchStep(p, s, caseSensitive, unclosed);
        if (unclosed) return false;
        if (next) {
            p = next;
            ++s;
            continue;
        }
        if (!starPattern || *starSubject == '\0') return false;
        p = starPattern;
        s = ++starSubject;
    }
}

}  // namespace

bool matchNamePattern(const char* pattern, const char* subject, bool caseSensitive) {
    return pattern && subject && matchWhole(pattern, subject, caseSensitive);
}
