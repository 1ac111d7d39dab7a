#include "pxr/usdImaging/usdImaging/materialParamUtils.h"

#include "pxr/usd/usdShade/schemas.h"
#include "usd/asset_warnings.h"

#include <set>
#include <string>

PXR_NAMESPACE_OPEN_SCOPE

namespace {

TfToken MaterialNetworkNodeIdentifier(const UsdPrim& prim, const TfTokenVector& renderContexts) {
    TfToken id;
    if (prim.IsA<UsdShadeShader>() && UsdShadeShader(prim).GetShaderId(&id) && !id.IsEmpty()) return id;
    std::vector<std::string> names;
    for (const TfToken& context : renderContexts)
        for (const char* kind : {"lightFilter", "light"}) names.push_back(context.GetString() + ":" + kind + ":shaderId");
    for (const char* own : {"lightFilter:shaderId", "light:shaderId"}) names.emplace_back(own);
    for (const std::string& name : names)
        if (const UsdAttribute attr = prim.GetAttribute(TfToken(name)); attr.IsValid() && attr.Get(&id) && !id.IsEmpty())
            return id;
    return prim.GetTypeName();
}

// An input's authored colour space travels as the parameter
// "colorSpace:<input>", as Hydra's material networks carry it.
void AddColorSpace(const UsdAttribute& attribute, const TfToken& name, HdMaterialNode& node) {
    static const TfToken kColorSpace("colorSpace");
    if (TfToken space; attribute.GetMetadata(kColorSpace, &space) && !space.IsEmpty())
        node.parameters[TfToken(kColorSpace.GetString() + ":" + name.GetString())] = VtValue(space);
}

// Chains of shaders a file may hold deeper than this are cut there, so that
// the walk's recursion stays within the syncing thread's stack.
constexpr int kMaterialNetworkDepthLimit = 1024;

// Adds the node of `prim` after the nodes upstream of it; each node once.
// False when the node is left out (the chain is too deep there).
bool AddMaterialNetworkNode(const UsdPrim& prim, const TfTokenVector& renderContexts, UsdTimeCode time,
                            std::set<SdfPath>& added, HdMaterialNetwork& network, int depth = 0) {
    if (depth > kMaterialNetworkDepthLimit) {
        TF_WARN("Shading network deeper than %d nodes at <%s>: its upstream nodes are left out",
                kMaterialNetworkDepthLimit, prim.GetPath().GetText());
        return false;
    }
    if (!added.insert(prim.GetPath()).second) return true;
    HdMaterialNode node{prim.GetPath(), MaterialNetworkNodeIdentifier(prim, renderContexts), {}};
    for (const UsdShadeInput& input : UsdShadeConnectableAPI(prim).GetInputs()) {
        const TfToken name = input.GetBaseName();
        if (!input.HasConnectedSource()) {
            if (VtValue value; input.Get(&value, time)) {
                pellorn::usd::WarnOfUnresolvedTexture(input.GetAttr(), value);
                node.parameters[name] = value;
            }
            AddColorSpace(input.GetAttr(), name, node);
            continue;
        }
        // Through node graphs to the shader outputs, or to a graph input's value.
        for (const UsdAttribute& source : input.GetValueProducingAttributes()) {
            if (UsdShadeOutput::IsOutput(source)) {
                if (!AddMaterialNetworkNode(source.GetPrim(), renderContexts, time, added, network, depth + 1))
                    continue;
                network.relationships.push_back(
                    {source.GetPrim().GetPath(), UsdShadeOutput(source).GetBaseName(), prim.GetPath(), name});
            } else if (VtValue value; source.Get(&value, time)) {
                pellorn::usd::WarnOfUnresolvedTexture(source, value);
                node.parameters[name] = value;
                AddColorSpace(source, name, node);
            }
        }
    }
    network.nodes.push_back(std::move(node));
    return true;
}

}  // namespace

void UsdImagingBuildHdMaterialNetworkFromTerminal(const UsdPrim& usdTerminal, const TfToken& terminalIdentifier,
                                                  const TfTokenVector&, const TfTokenVector& renderContexts,
                                                  HdMaterialNetworkMap* materialNetworkMap, UsdTimeCode time) {
    if (!usdTerminal || !materialNetworkMap) return;
    HdMaterialNetwork& network = materialNetworkMap->map[terminalIdentifier];
    std::set<SdfPath> added;
    for (const HdMaterialNode& node : network.nodes) added.insert(node.path);
    AddMaterialNetworkNode(usdTerminal, renderContexts, time, added, network);
    materialNetworkMap->terminals.push_back(usdTerminal.GetPath());
}

PXR_NAMESPACE_CLOSE_SCOPE
