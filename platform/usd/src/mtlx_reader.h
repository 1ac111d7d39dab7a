// MaterialX documents (".mtlx") read as layers, as USD's own MaterialX file
// format reads them: each `surfacematerial` of the document becomes a
// Material at /MaterialX/Materials/<name> holding a Shader for each node it
// reaches and a NodeGraph for each node graph, their inputs, values and
// connections.
#pragma once

#include "pxr/usd/sdf/data.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace pellorn::usd {

// The most prims a document may make. Each material holds its own copy of
// the nodes and graphs it reaches, so a small document whose many materials
// reach one large graph would otherwise make materials x nodes prims.
inline constexpr std::size_t kMaxMtlxPrims = std::size_t{1} << 20;

// Fills `data` from the MaterialX document `text`; on failure `error` says
// why ("<displayName>: <reason>") and `data` is left unchanged. A document
// that would make more than `maxPrims` prims is refused.
bool ReadMtlxLayer(std::string_view text, const std::string& displayName, pxr::SdfData& data, std::string* error,
                   std::size_t maxPrims = kMaxMtlxPrims);

}  // namespace pellorn::usd
