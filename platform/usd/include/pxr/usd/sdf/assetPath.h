// An asset path as authored, with the resolved path once it is resolved.
#pragma once

#include "pxr/base/vt/typeName.h"
#include "pxr/pxr.h"

#include <functional>
#include <ostream>
#include <string>

// Pairs an authored path with a resolved path that the caller supplies, as nothing here does the
// resolving. Equality, order and hash all use both texts, so one authored path with and without a
// resolution makes two different values.
PXR_NAMESPACE_OPEN_SCOPE

class SdfAssetPath {
public:
    SdfAssetPath() = default;
    explicit SdfAssetPath(std::string path) : _authored(std::move(path)) {}
    SdfAssetPath(std::string path, std::string resolved) : _authored(std::move(path)), _resolved(std::move(resolved)) {}

    const std::string& GetAssetPath() const noexcept { return _authored; }
    const std::string& GetResolvedPath() const noexcept { return _resolved; }

    bool operator==(const SdfAssetPath&) const = default;
    bool operator<(const SdfAssetPath& other) const {
        // The resolved path only breaks ties: ("a", "") comes before ("a", "/x/a"), and both come
        // before ("b", "").
        return _authored < other._authored || (_authored == other._authored && _resolved < other._resolved);
    }
    friend std::ostream& operator<<(std::ostream& out, const SdfAssetPath& path) {
        return out << '@' << path._authored << '@';
    }

private:
    std::string _authored;
    std::string _resolved;
};

// The factor makes the hash depend on which text is authored and which is resolved.
inline std::size_t hash_value(const SdfAssetPath& path) noexcept {
    return std::hash<std::string>()(path.GetAssetPath()) * 31 + std::hash<std::string>()(path.GetResolvedPath());
}

VT_TYPE_NAME(SdfAssetPath, "SdfAssetPath");

PXR_NAMESPACE_CLOSE_SCOPE
