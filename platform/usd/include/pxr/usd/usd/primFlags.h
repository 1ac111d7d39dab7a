// Predicates over prims for traversals: which prims a range visits.
#pragma once

#include "pxr/pxr.h"

// A predicate is a pair of bit masks over a prim's flags, those that must be set and those that
// must be clear, plus a switch for entering instances as proxies. Callers combine the ready-made
// constants with && and !, then pass a prim's flags, held in one word, to Matches.
PXR_NAMESPACE_OPEN_SCOPE

class UsdPrim;

// Terms a predicate requires to be true (or, negated, false).
enum Usd_PrimFlag : unsigned {
    // Each flag is a bit of its own, so flags can be joined with | into one mask; a new one needs
    // an unused power of two.
    Usd_PrimActiveFlag = 1,
    Usd_PrimLoadedFlag = 2,
    Usd_PrimDefinedFlag = 4,
    Usd_PrimAbstractFlag = 8,
    Usd_PrimInstanceFlag = 16,
    Usd_PrimHasDefiningSpecifierFlag = 32,
};

class Usd_PrimFlagsPredicate {
public:
    constexpr Usd_PrimFlagsPredicate() = default;
    constexpr Usd_PrimFlagsPredicate(unsigned mustBeTrue, unsigned mustBeFalse, bool proxies = false)
        : _true(mustBeTrue), _false(mustBeFalse), _proxies(proxies) {}

    static constexpr Usd_PrimFlagsPredicate Tautology() { return Usd_PrimFlagsPredicate(); }
    // Joins the masks, so a prim must meet both sides; a flag required set by one side and clear
    // by the other matches no prim. Proxies are visited if either side asks for them.
    constexpr Usd_PrimFlagsPredicate operator&&(const Usd_PrimFlagsPredicate& o) const {
        return Usd_PrimFlagsPredicate(_true | o._true, _false | o._false, _proxies || o._proxies);
    }
    // Swaps the masks and keeps the proxy switch: UsdPrimIsActive, (1, 0), becomes (0, 1), which
    // passes inactive prims.
    constexpr Usd_PrimFlagsPredicate operator!() const { return Usd_PrimFlagsPredicate(_false, _true, _proxies); }

    constexpr bool IncludeInstanceProxiesInTraversal() const { return _proxies; }
    constexpr unsigned MustBeTrue() const { return _true; }
    constexpr unsigned MustBeFalse() const { return _false; }
    // Whether a prim with `flags` passes.
    constexpr bool Matches(unsigned flags) const { return (flags & _true) == _true && (flags & _false) == 0; }

private:
    unsigned _true = 0;
    unsigned _false = 0;
    bool _proxies = false;
};

inline constexpr Usd_PrimFlagsPredicate UsdPrimIsActive(Usd_PrimActiveFlag, 0);
inline constexpr Usd_PrimFlagsPredicate UsdPrimIsLoaded(Usd_PrimLoadedFlag, 0);
inline constexpr Usd_PrimFlagsPredicate UsdPrimIsDefined(Usd_PrimDefinedFlag, 0);
inline constexpr Usd_PrimFlagsPredicate UsdPrimIsAbstract(Usd_PrimAbstractFlag, 0);
inline constexpr Usd_PrimFlagsPredicate UsdPrimIsInstance(Usd_PrimInstanceFlag, 0);
inline constexpr Usd_PrimFlagsPredicate UsdPrimHasDefiningSpecifier(Usd_PrimHasDefiningSpecifierFlag, 0);
// The masks are 7 and 8. Flags 7 pass, and so do 39, since bits in neither mask are ignored; 15
// fail as abstract and 3 as undefined.
inline constexpr Usd_PrimFlagsPredicate UsdPrimDefaultPredicate(Usd_PrimActiveFlag | Usd_PrimLoadedFlag |
                                                                     Usd_PrimDefinedFlag,
                                                                 Usd_PrimAbstractFlag);
inline constexpr Usd_PrimFlagsPredicate UsdPrimAllPrimsPredicate{};

// The predicate, also descending into instances as instance proxies.
inline constexpr Usd_PrimFlagsPredicate UsdTraverseInstanceProxies(Usd_PrimFlagsPredicate predicate) {
    return Usd_PrimFlagsPredicate(predicate.MustBeTrue(), predicate.MustBeFalse(), true);
}
inline constexpr Usd_PrimFlagsPredicate UsdTraverseInstanceProxies() {
    return UsdTraverseInstanceProxies(UsdPrimDefaultPredicate);
}

PXR_NAMESPACE_CLOSE_SCOPE
