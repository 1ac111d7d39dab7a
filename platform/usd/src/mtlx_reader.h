// MaterialX documents (".mtlx") read as layers, as USD's own MaterialX file
// format reads them: each `surfacematerial` of the document becomes a
// Material at /MaterialX/Materials/<name> holding a Shader for each node it
// reaches and a NodeGraph for each node graph, their inputs, values and
// connections.
#pragma once

#include "pxr/usd/sdf/data.h"

#include <string>
#include <string_view>

namespace pellorn::usd {

// Fills `data` from the MaterialX document `text`; on failure `error` says
// why ("<displayName>: <reason>") and `data` is left unchanged.
bool ReadMtlxLayer(std::string_view text, const std::string& displayName, pxr::SdfData& data, std::string* error);

}  // namespace pellorn::usd
