/*
 * Builds the shared token set in one lambda, filling allTokens from the named members so the two
 * cannot differ in spelling.
 */
#include "tokens.h"

PXR_NAMESPACE_OPEN_SCOPE

const KeloImagingTokensType& keloImagingTokens() {
    static const KeloImagingTokensType tokens = [] {
        KeloImagingTokensType t{TfToken("KeloUsd"), TfToken("kelo"), TfToken("kelo_lightfilter_as_shader"), {}};
        t.allTokens = {t.KeloUsd, t.kelo, t.kelo_lightfilter_as_shader};
        return t;
    }();
    return tokens;
}

PXR_NAMESPACE_CLOSE_SCOPE
