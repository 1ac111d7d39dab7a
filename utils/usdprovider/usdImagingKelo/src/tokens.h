// The library's private tokens.
#pragma once

#include "pxr/base/tf/token.h"

PXR_NAMESPACE_OPEN_SCOPE

struct KeloImagingTokensType {
    // The rprim type that marks the renderer's render delegate.
    TfToken KeloUsd;
    TfToken kelo;
    // The key under which the light filter hands out its shading network.
    TfToken kelo_lightfilter_as_shader;
    // The three above, in this order.
    TfTokenVector allTokens;
};

// Made on first use (thread-safe) and kept for the life of the process.
const KeloImagingTokensType& keloImagingTokens();

PXR_NAMESPACE_CLOSE_SCOPE
