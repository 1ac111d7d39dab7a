/*
 * Maps USD primvar names to the renderer's and passes other names through; no target is itself a
 * source, so mapping a name twice gives the same result as mapping it once.
 */
#include "hdKelo/exporter/primvar_names.h"

#include "pxr/imaging/hd/tokens.h"

#include <array>
#include <utility>

PXR_NAMESPACE_USING_DIRECTIVE

namespace HdKeloTokens {

TfToken mapPrimvarName(const TfToken& name) {
    // Made once, on first use, by whichever thread comes first.
    static const std::array<std::pair<TfToken, TfToken>, 4> renamed{{
        {TfToken("st"), TfToken("uv")},
        {HdTokens->displayColor, TfToken("Cd")},
        {TfToken("displayAlpha"), TfToken("Alpha")},
        {HdTokens->displayOpacity, TfToken("Alpha")},
    }};
    for (const auto& [from, to] : renamed)
        if (name == from) return to;
    return name;
}

}  // namespace HdKeloTokens
