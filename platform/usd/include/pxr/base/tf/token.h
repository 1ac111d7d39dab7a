// Interned strings: equal texts share one record, so comparing and hashing a
// token costs a pointer. Records live as long as the process (every token is
// immortal), so tokens may be made and dropped from any thread freely.
#pragma once

#include "pxr/pxr.h"

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

class TF_API TfToken {
public:
    enum _ImmortalTag { Immortal };

    TfToken() noexcept = default;
    explicit TfToken(std::string_view text);
    explicit TfToken(const std::string& text) : TfToken(std::string_view(text)) {}
    explicit TfToken(const char* text) : TfToken(std::string_view(text ? text : "")) {}
    TfToken(std::string_view text, _ImmortalTag) : TfToken(text) {}
    TfToken(const char* text, _ImmortalTag) : TfToken(text) {}

    // The empty token's text is "", never null.
    const char* GetText() const noexcept;
    const std::string& GetString() const noexcept;
    const char* data() const noexcept { return GetText(); }
    std::size_t size() const noexcept { return GetString().size(); }
    bool IsEmpty() const noexcept { return _rep == nullptr; }
    bool IsImmortal() const noexcept { return true; }
    std::size_t Hash() const noexcept;

    static TfToken Find(std::string_view text);

    bool operator==(const TfToken& other) const noexcept { return _rep == other._rep; }
    bool operator==(std::string_view text) const noexcept { return GetString() == text; }
    bool operator==(const char* text) const noexcept { return GetString() == text; }
    // Text order, the empty token first: maps keyed by tokens iterate as their texts sort.
    bool operator<(const TfToken& other) const noexcept;
    bool operator>(const TfToken& other) const noexcept { return other < *this; }
    bool operator<=(const TfToken& other) const noexcept { return !(other < *this); }
    bool operator>=(const TfToken& other) const noexcept { return !(*this < other); }

    struct HashFunctor {
        std::size_t operator()(const TfToken& token) const noexcept { return token.Hash(); }
    };

    struct Rep;

private:
    const Rep* _rep = nullptr;
};

using TfTokenVector = std::vector<TfToken>;

TF_API std::ostream& operator<<(std::ostream& out, const TfToken& token);
inline std::size_t hash_value(const TfToken& token) noexcept { return token.Hash(); }

// Orders by pointer: faster than text order where any fixed order will do.
struct TfTokenFastArbitraryLessThan {
    bool operator()(const TfToken& a, const TfToken& b) const noexcept {
        return std::less<const void*>()(a.GetText(), b.GetText());
    }
};

TF_API TfTokenVector TfToTokenVector(const std::vector<std::string>& texts);
TF_API std::vector<std::string> TfToStringVector(const TfTokenVector& tokens);

PXR_NAMESPACE_CLOSE_SCOPE

template <>
struct std::hash<PXR_NS::TfToken> {
    std::size_t operator()(const PXR_NS::TfToken& token) const noexcept { return token.Hash(); }
};
