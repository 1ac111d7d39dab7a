// Asset resolution on the file system: a path resolves to the absolute path
// of an existing regular file, or to nothing.
#pragma once

#include "pxr/pxr.h"
#include "pxr/usd/ar/resolvedPath.h"

#include <string>

PXR_NAMESPACE_OPEN_SCOPE

class AR_API ArResolver {
public:
    // Absolute paths stand alone; file-relative ones ("./", "../") and
    // search-relative ones ("tex/a.png") are taken beside the anchor.
    std::string CreateIdentifier(const std::string& assetPath, const ArResolvedPath& anchor = ArResolvedPath()) const;
    // The existing regular file `assetPath` names, else empty. Paths holding
    // a "<UDIM>" tile pattern name many files and never resolve.
    ArResolvedPath Resolve(const std::string& assetPath) const;
    std::string GetExtension(const std::string& assetPath) const;
};

AR_API ArResolver& ArGetResolver();

PXR_NAMESPACE_CLOSE_SCOPE
