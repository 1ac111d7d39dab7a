#include "hdKelo/name_pattern.h"

#include <cctype>
#include <optional>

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

bool matchFrom(const char* p, const char* s, bool caseSensitive) {
    for (;; ++s) {
        switch (*p) {
        case '\0':
            return *s == '\0';
        case '*':
            while (*p == '*') ++p;
            if (*p == '\0') return true;
            for (;; ++s) {
                if (matchFrom(p, s, caseSensitive)) return true;
                if (*s == '\0') return false;
            }
        case '?':
            if (*s == '\0') return false;
            ++p;
            break;
        case '[': {
            if (*s == '\0') return false;
            const auto bracket = matchBracket(p + 1, folded(*s, caseSensitive), caseSensitive);
            if (!bracket || !bracket->first) return false;
            p = bracket->second;
            break;
        }
        case '\\':
            if (p[1] != '\0') ++p;
            [[fallthrough]];
        default:
            if (*s == '\0' || folded(*p, caseSensitive) != folded(*s, caseSensitive)) return false;
            ++p;
            break;
        }
    }
}

}  // namespace

bool matchNamePattern(const char* pattern, const char* subject, bool caseSensitive) {
    return pattern && subject && matchFrom(pattern, subject, caseSensitive);
}
