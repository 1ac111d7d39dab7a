// File path helpers. Backslashes are read as '/', so Windows-authored paths
// in files work unchanged.
#pragma once

#include "pxr/pxr.h"

#include <string>
#include <string_view>

PXR_NAMESPACE_OPEN_SCOPE

// Removes "." and "x/.." steps and repeated separators; "" becomes ".".
TF_API std::string TfNormPath(std::string_view path);
TF_API std::string TfAbsPath(std::string_view path);
TF_API bool TfIsRelativePath(std::string_view path);
// Joins two paths; an absolute second path stands alone.
TF_API std::string TfStringCatPaths(std::string_view prefix, std::string_view suffix);

PXR_NAMESPACE_CLOSE_SCOPE
