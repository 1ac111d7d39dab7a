// A path the resolver produced; empty when nothing was found.
#pragma once

#include "pxr/pxr.h"

#include <string>

// Wraps a path string in a type of its own, so that a function can ask for a resolved path.
PXR_NAMESPACE_OPEN_SCOPE

class ArResolvedPath {
public:
    ArResolvedPath() = default;
    explicit ArResolvedPath(std::string path) : _path(std::move(path)) {}
    const std::string& GetPathString() const noexcept { return _path; }
    bool IsEmpty() const noexcept { return _path.empty(); }
    explicit operator bool() const noexcept { return !_path.empty(); }
    // Conversion is implicit only in this direction; a string needs the explicit constructor.
    operator const std::string&() const noexcept { return _path; }
    bool operator==(const ArResolvedPath&) const = default;

private:
    std::string _path;
};

PXR_NAMESPACE_CLOSE_SCOPE
