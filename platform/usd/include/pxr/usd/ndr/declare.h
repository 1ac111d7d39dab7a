// The shared vocabulary of the node definition registry: identifiers,
// versions and the lists and maps its plug-ins exchange.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/pxr.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

class NdrNode;
class NdrProperty;
struct NdrNodeDiscoveryResult;

using NdrIdentifier = TfToken;
using NdrTokenVec = std::vector<TfToken>;
using NdrStringVec = std::vector<std::string>;
using NdrTokenMap = std::unordered_map<TfToken, std::string, TfToken::HashFunctor>;
using NdrNodeUniquePtr = std::unique_ptr<NdrNode>;
using NdrPropertyUniquePtr = std::unique_ptr<NdrProperty>;
using NdrPropertyUniquePtrVec = std::vector<NdrPropertyUniquePtr>;
using NdrNodeDiscoveryResultVec = std::vector<NdrNodeDiscoveryResult>;

// A node's version: major and minor numbers, and whether it is the node's
// default version.
class NdrVersion {
public:
    NdrVersion() = default;
    explicit NdrVersion(int major, int minor = 0) : _major(major), _minor(minor) {}

    NdrVersion GetAsDefault() const {
        NdrVersion version = *this;
        version._isDefault = true;
        return version;
    }
    int GetMajor() const { return _major; }
    int GetMinor() const { return _minor; }
    bool IsDefault() const { return _isDefault; }
    std::string GetString() const { return std::to_string(_major) + "." + std::to_string(_minor); }

    bool operator==(const NdrVersion& other) const { return _major == other._major && _minor == other._minor; }

private:
    int _major = 0;
    int _minor = 0;
    bool _isDefault = false;
};

PXR_NAMESPACE_CLOSE_SCOPE
