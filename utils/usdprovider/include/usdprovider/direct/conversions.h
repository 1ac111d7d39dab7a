// Small conversions the direct exports share: plug-in names made from prim
// paths, primvar arrays turned into renderer lists, the "mtlId" primvar and
// the scope test.
#pragma once

#include <kelo/parameter.h>
#include <kutils/plugin_api/plugin_desc.h>

#include "pxr/base/gf/vec3f.h"
#include "pxr/base/gf/vec3i.h"
#include "pxr/base/vt/array.h"
#include "pxr/base/vt/value.h"
#include "pxr/usd/usd/prim.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class KeloUsdDirectExporter;

namespace KUtils {
class KeloParameterListDesc;
}

// `text` with "/" made "|" and "@", "." and ":" made "_", then `suffix`
// (which may be null) appended.
std::string pluginNameFromPath(const std::string& text, const char* suffix);

// The text `pattern` makes with the arguments, as printf does.
template <class... Args>
std::string formatText(const char* pattern, Args... args) {
    const int size = std::snprintf(nullptr, 0, pattern, args...);
    std::string text(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    std::snprintf(text.data(), text.size() + 1, pattern, args...);
    return text;
}

// Names the plug-in after the prim's path (as above), with `suffix`.
void namePluginAfterPrim(const PXR_NS::UsdPrim& prim, Plugin& plugin, const char* suffix);

// Float-2 arrays become (x, y, 0), float-3 arrays are copied and float and
// integer arrays become (v, v, v); any other value leaves `target` as it was.
void primvarToVectorList(const PXR_NS::VtValue& value, KUtils::SharedArray<KUtils::Vector>& target);

// The components of the triples in order.
void intTriplesToList(const PXR_NS::VtArray<PXR_NS::GfVec3i>& triples, KUtils::SharedArray<int>& target);

// The vectors in order, after one zero vector when `leadingZero` is set.
void vectorsWithLeadingZero(const PXR_NS::VtArray<PXR_NS::GfVec3f>& vectors,
                            KUtils::SharedArray<KUtils::Vector>& target, bool leadingZero);

// The prim's "mtlId" primvar at the default time, else `fallback`.
int primMaterialId(const PXR_NS::UsdPrim& prim, int fallback);
// The material-bind subsets of a mesh and the ids their faces take (an
// authored "mtlId", else the subset's index); the faces outside every
// subset take one past the largest, the id of the mesh's own material.
struct MaterialSubsetIds {
    std::vector<PXR_NS::UsdPrim> subsets;
    std::vector<int> ids;
    int outside = 0;
};
MaterialSubsetIds materialSubsetIds(const PXR_NS::UsdPrim& mesh);

bool isScopePrim(const PXR_NS::UsdPrim& prim);

// Hands the parameter to the export's owner, then to the plug-in (when it
// has a parameter list); answers the parameter.
KUtils::KeloPluginParameter* attachParameter(KeloUsdDirectExporter& exporter, Plugin* plugin,
                                             std::unique_ptr<KUtils::KeloPluginParameter> parameter);

// The parameter descriptions of the plug-in's type, or null.
const KUtils::KeloParameterListDesc* parameterDescriptionsOf(Plugin* plugin);

// Sets on the plug-in a parameter for every authored attribute of the prim
// whose base name (its namespace dropped) names a parameter of the plug-in's
// type, in attribute order.
void importAttributesByBaseName(KeloUsdDirectExporter& exporter, const PXR_NS::UsdPrim& prim, Plugin* plugin);
