// What a discovery plug-in reports of one node, for a parser plug-in to
// turn into a node.
#pragma once

#include "pxr/usd/ndr/declare.h"

// Carries what discovery learned about one node as a plain record of copies, so it outlives the
// arguments it was built from; the members stay writable and nothing checks that they agree.
PXR_NAMESPACE_OPEN_SCOPE

struct NdrNodeDiscoveryResult {
    // Arguments go by position: uri and resolvedUri are both strings, and the type arguments are
    // both tokens, so swapping a pair still compiles. The last four may be left out and are then
    // empty.
    NdrNodeDiscoveryResult(const NdrIdentifier& identifier, const NdrVersion& version, const std::string& name,
                           const TfToken& family, const TfToken& discoveryType, const TfToken& sourceType,
                           const std::string& uri, const std::string& resolvedUri,
                           const std::string& sourceCode = std::string(), const NdrTokenMap& metadata = NdrTokenMap(),
                           const std::string& blindData = std::string(), const TfToken& subIdentifier = TfToken())
        : identifier(identifier), version(version), name(name), family(family), discoveryType(discoveryType),
          sourceType(sourceType), uri(uri), resolvedUri(resolvedUri), sourceCode(sourceCode), metadata(metadata),
          blindData(blindData), subIdentifier(subIdentifier) {}

    NdrIdentifier identifier;
    NdrVersion version;
    std::string name;
    TfToken family;
    TfToken discoveryType;
    TfToken sourceType;
    std::string uri;
    std::string resolvedUri;
    std::string sourceCode;
    NdrTokenMap metadata;
    std::string blindData;
    TfToken subIdentifier;
};

PXR_NAMESPACE_CLOSE_SCOPE
