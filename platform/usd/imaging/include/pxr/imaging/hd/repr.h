// Which representation of its rprims a collection asks for, by name.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/imaging/hd/tokens.h"

#include <memory>

PXR_NAMESPACE_OPEN_SCOPE

struct HD_API HdReprTokensType {
    TfToken hull, points, smoothHull, refined, wire;
};

template <>
HD_API const HdReprTokensType* Hd_TokenAccess<HdReprTokensType>::operator->() const;
inline constexpr Hd_TokenAccess<HdReprTokensType> HdReprTokens{};

class HD_API HdReprSelector {
public:
    HdReprSelector() = default;
    explicit HdReprSelector(const TfToken& token) : _token(token) {}

    const TfToken& GetToken() const { return _token; }
    bool AnyActiveRepr() const { return !_token.IsEmpty(); }

    friend bool operator==(const HdReprSelector&, const HdReprSelector&) = default;

private:
    TfToken _token;
};

// The draw items of one representation of an rprim. This renderer's prims
// keep none: their representations are bookkeeping entries only.
class HD_API HdRepr {};
using HdReprSharedPtr = std::shared_ptr<HdRepr>;

PXR_NAMESPACE_CLOSE_SCOPE
