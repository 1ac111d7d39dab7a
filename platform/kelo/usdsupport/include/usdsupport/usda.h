// The USD support library's ".usda" text format: the reader and writer of
// flat USD text layers, and their registration with the USD layer.
#pragma once

#include "pxr/usd/sdf/data.h"

#include <cstddef>
#include <string>
#include <string_view>

#define KELO_USDSUPPORT_API __attribute__((visibility("default")))

namespace KeloUsdSupport {

// Limits the reader holds a file to; layers are read with the defaults.
struct UsdaLimits {
    int maxNesting = 256;                     // prims, variants, tuples, lists and dictionaries
    std::size_t maxArrayElements = 1u << 24;  // elements of one array or list
    std::size_t maxTimeSamples = 1u << 20;    // samples of one attribute
};

// Reads `.usda` text into `data`. On failure `data` is untouched and `error`
// reads "<name>:<line>:<column>: <what was expected>".
KELO_USDSUPPORT_API bool readUsda(std::string_view text, const std::string& displayName, pxr::SdfData& data,
                                  std::string* error, const UsdaLimits& limits = UsdaLimits());

// Writes `data` as `.usda` text; a non-empty `comment` becomes the layer's
// documentation string.
KELO_USDSUPPORT_API std::string writeUsda(const pxr::SdfData& data, const std::string& comment = std::string());

// Registers the format with the USD layer for ".usda" and ".usd" files.
// Repeated calls do no harm.
KELO_USDSUPPORT_API void registerUsdaFormat();

}  // namespace KeloUsdSupport
