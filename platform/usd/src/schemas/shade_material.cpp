// Node graphs, materials and their terminals, and material binding.
#include "pxr/usd/usdShade/schemas.h"

#include <fnmatch.h>

#include <algorithm>
#include <optional>
#include <string>

PXR_NAMESPACE_OPEN_SCOPE

namespace {

// The shader behind `output`: its first value-producing shader output.
UsdShadeShader ShaderBehind(const UsdShadeOutput& output, TfToken* sourceName, UsdShadeAttributeType* sourceType) {
    // Gives an invalid shader when the output is missing or nothing feeds it. The two out
    // parameters are optional and are written only once a producer is found, so after a failure
    // they keep the caller's values.
    if (!output) return UsdShadeShader();
    // Passing true leaves out unconnected inputs that hold plain values, since only an output can
    // lead to a shader.
    const UsdShadeAttributeVector producers = output.GetValueProducingAttributes(true);
    if (producers.empty()) return UsdShadeShader();
    if (producers.size() > 1)
        TF_WARN("<%s> reads more than one shader output; using <%s>", output.GetAttr().GetPath().GetText(),
                producers.front().GetPath().GetText());
    // The name is split so that the caller gets the base name: a producer called "outputs:rgb" is
    // reported as "rgb" with type Output.
    const auto [name, type] = UsdShadeUtils::GetBaseNameAndType(producers.front().GetName());
    if (sourceName) *sourceName = name;
    if (sourceType) *sourceType = type;
    return UsdShadeShader(producers.front().GetPrim());
}

}  // namespace

// outputName is the base name, as GetOutput adds "outputs:". The search runs through nested graphs
// to the shader that makes the value, not just to the next connected node.
UsdShadeShader UsdShadeNodeGraph::ComputeOutputSource(const TfToken& outputName, TfToken* sourceName,
                                                      UsdShadeAttributeType* sourceType) const {
    return ShaderBehind(GetOutput(outputName), sourceName, sourceType);
}

// ---- material terminals

TfToken UsdShadeMaterial::_TerminalName(const TfToken& renderContext, const TfToken& terminal) {
    // Puts the context before the terminal: "ctx" and "surface" give "ctx:surface", which
    // GetOutput then looks up as "outputs:ctx:surface". Without a context the terminal's own name
    // is used.
    return renderContext.IsEmpty() ? terminal : TfToken(renderContext.GetString() + ":" + terminal.GetString());
}

UsdShadeShader UsdShadeMaterial::_ComputeTerminalSource(const TfToken& terminal, const TfTokenVector& contextVector,
                                                        TfToken* sourceName,
                                                        UsdShadeAttributeType* sourceType) const {
    // Copied so that the universal context can be added as a last resort. If the caller lists it,
    // it keeps the caller's place and is not tried twice.
    TfTokenVector contexts = contextVector;
    if (std::find(contexts.begin(), contexts.end(), UsdShadeTokens->universalRenderContext) == contexts.end())
        contexts.push_back(UsdShadeTokens->universalRenderContext);
    // The order of the contexts is their priority: the first whose terminal leads to a shader
    // wins. A context whose output exists but has no shader behind it does not stop the search.
    for (const TfToken& context : contexts)
        if (const UsdShadeShader shader =
                ShaderBehind(GetOutput(_TerminalName(context, terminal)), sourceName, sourceType))
            return shader;
    return UsdShadeShader();
}

// ---- binding

UsdShadeMaterialBindingAPI::DirectBinding::DirectBinding(const UsdRelationship& bindingRel) : _bindingRel(bindingRel) {
    SdfPathVector targets;
    // Only the first target counts, cut to its prim path. With no target the path stays empty,
    // which is how the other methods here recognise a prim without a binding.
    if (bindingRel.GetTargets(&targets) && !targets.empty()) _materialPath = targets.front().GetPrimPath();
    // The added colon tells a binding for a purpose from the plain one: "material:binding:preview"
    // gives the purpose "preview", while "material:binding" does not match and leaves the purpose
    // at its default.
    const std::string prefix = UsdShadeTokens->materialBinding.GetString() + ":";
    if (TfStringStartsWith(bindingRel.GetName().GetString(), prefix))
        _materialPurpose = TfToken(bindingRel.GetName().GetString().substr(prefix.size()));
}

// The path is resolved on each call, so the result follows the stage as it is now. The path may be
// set while no prim exists there, so callers must test the material.
UsdShadeMaterial UsdShadeMaterialBindingAPI::DirectBinding::GetMaterial() const {
    if (_materialPath.IsEmpty() || !_bindingRel.GetStage()) return UsdShadeMaterial();
    return UsdShadeMaterial(_bindingRel.GetStage()->GetPrimAtPath(_materialPath));
}

namespace {

// The naming rule that binding, unbinding and lookup share; DirectBinding's constructor takes the
// same name apart. A change to one must be made in the other.
TfToken BindingRelName(const TfToken& materialPurpose) {
    return materialPurpose.IsEmpty()
               ? UsdShadeTokens->materialBinding
               : TfToken(UsdShadeTokens->materialBinding.GetString() + ":" + materialPurpose.GetString());
}

}  // namespace

UsdRelationship UsdShadeMaterialBindingAPI::GetDirectBindingRel(const TfToken& materialPurpose) const {
    return _prim.GetRelationship(BindingRelName(materialPurpose));
}

UsdShadeMaterialBindingAPI::DirectBinding UsdShadeMaterialBindingAPI::GetDirectBinding(
    const TfToken& materialPurpose) const {
    return DirectBinding(GetDirectBindingRel(materialPurpose));
}

bool UsdShadeMaterialBindingAPI::Bind(const UsdShadeMaterial& material, const TfToken& bindingStrength,
                                      const TfToken& materialPurpose) const {
    if (!material) {
        TF_CODING_ERROR("Cannot bind an invalid material to <%s>", GetPath().GetText());
        return false;
    }
    const UsdRelationship rel = _prim.CreateRelationship(BindingRelName(materialPurpose), false);
    // The steps run in this order and stop at the first failure. What was written before stays, so
    // a false result can leave the target set without the strength.
    return rel && rel.SetTargets({material.GetPath()}) && SetMaterialBindingStrength(rel, bindingStrength);
}

bool UsdShadeMaterialBindingAPI::UnbindDirectBinding(const TfToken& materialPurpose) const {
    // The relationship is created if need be and given an explicit empty target list, which hides
    // targets from weaker layers too. ComputeBoundMaterial then finds no material path here and
    // goes on to the parent, so an ancestor's binding can still apply.
    const UsdRelationship rel = _prim.CreateRelationship(BindingRelName(materialPurpose), false);
    return rel && rel.SetTargets({});
}

// Only the exact token strongerThanDescendants makes a binding strong. Missing metadata and any
// other value read as weaker, so callers have just two cases to handle.
TfToken UsdShadeMaterialBindingAPI::GetMaterialBindingStrength(const UsdRelationship& bindingRel) {
    TfToken strength;
    if (bindingRel.GetMetadata(UsdShadeTokens->bindMaterialAs, &strength) &&
        strength == UsdShadeTokens->strongerThanDescendants)
        return strength;
    return UsdShadeTokens->weakerThanDescendants;
}

bool UsdShadeMaterialBindingAPI::SetMaterialBindingStrength(const UsdRelationship& bindingRel,
                                                            const TfToken& bindingStrength) {
    // The fallback strength means authoring nothing: metadata that exists is cleared, and when
    // there is none the call succeeds without writing. Any other strength is stored as given.
    if (bindingStrength == UsdShadeTokens->fallbackStrength)
        return !bindingRel.HasAuthoredMetadata(UsdShadeTokens->bindMaterialAs) ||
               bindingRel.ClearMetadata(UsdShadeTokens->bindMaterialAs);
    return bindingRel.SetMetadata(UsdShadeTokens->bindMaterialAs, VtValue(bindingStrength));
}

namespace {

// A binding found on a prim: its relationship and the material it names.
struct MaterialBindingFound {
    UsdRelationship rel;
    SdfPath material;
};

// A membership expression of more stars than this matches nothing:
// matching one may take time exponential in them.
constexpr std::ptrdiff_t kMaxExpressionStars = 8;

// Whether `path` is a member of the collection `name` of `owner`: the
// nearest of its includes and excludes at or above it is an include (an
// "explicitOnly" collection holds its includes alone). A membership
// expression (a text of a path pattern, each name's wildcards matching
// within that name) includes the prims it matches.
bool InBindingCollection(const UsdPrim& owner, const std::string& name, const SdfPath& path) {
    const std::string base = "collection:" + name + ":";
    // Both lists hold the targets as the relationships give them; the include list may grow by one
    // path from the expression below.
    SdfPathVector includes, excludes;
    owner.GetRelationship(TfToken(base + "includes")).GetTargets(&includes);
    owner.GetRelationship(TfToken(base + "excludes")).GetTargets(&excludes);
    std::string expression;
    if (const UsdAttribute matched = owner.GetAttribute(TfToken(base + "membershipExpression"));
        matched && matched.Get(&expression) && !expression.empty() &&
        std::count(expression.begin(), expression.end(), '*') <= kMaxExpressionStars)
        for (SdfPath at = path; at.GetPathElementCount() > 0; at = at.GetParentPath())
            if (fnmatch(expression.c_str(), at.GetString().c_str(), FNM_PATHNAME) == 0) {
                // The climb from the path towards the root ends at the first match, and that prim
                // joins the includes. For "/World/Car*" and the path "/World/Car1/Wheel", the full
                // path fails because the star does not cross a slash, then "/World/Car1" matches.
                // Treating it as an ordinary include lets a deeper exclude still take the wheel
                // out.
                includes.push_back(at);
                break;
            }
    TfToken rule;
    const UsdAttribute expansion = owner.GetAttribute(TfToken(base + "expansionRule"));
    const bool explicitOnly = expansion && expansion.Get(&rule) && rule == TfToken("explicitOnly");
    // Here ancestors do not count: the path itself must be listed, or matched by the expression,
    // and must not be excluded.
    if (explicitOnly)
        return std::find(includes.begin(), includes.end(), path) != includes.end() &&
               std::find(excludes.begin(), excludes.end(), path) == excludes.end();
    std::size_t nearest = 0;
    bool member = false;
    // Keeps the deepest target at or above the path. At equal depth an exclude beats an include.
    // With /World included and /World/Car excluded, /World/Car/Wheel first becomes a member at
    // depth 1, then loses that at depth 2; an include of the wheel itself, at depth 3, would keep
    // it in.
    const auto consider = [&](const SdfPathVector& targets, bool include) {
        for (const SdfPath& target : targets) {
            const std::size_t depth = target.GetPathElementCount();
            if (path.HasPrefix(target) && (depth > nearest || (depth == nearest && !include))) {
                nearest = depth;
                member = include;
            }
        }
    };
    consider(includes, true);
    consider(excludes, false);
    return member && nearest > 0;
}

// The collection bindings of `prim` for `purpose` ("material:binding:
// collection:<name>", or with the purpose before the name), each naming a
// collection and a material: the first whose collection holds `path`.
std::optional<MaterialBindingFound> CollectionMaterialBinding(const UsdPrim& prim, const TfToken& purpose, const SdfPath& path) {
    // For the purpose "preview" the prefix is "material:binding:collection:preview:", and what
    // follows it is the binding's name.
    const std::string prefix = UsdShadeTokens->materialBinding.GetString() + ":collection:" +
                               (purpose.IsEmpty() ? std::string() : purpose.GetString() + ":");
    for (const UsdRelationship& rel : prim.GetRelationships()) {
        const std::string& name = rel.GetName().GetString();
        // The colon test keeps purposes apart. Without it, a search for the default purpose would
        // also accept "material:binding:collection:preview:metal", whose rest "preview:metal"
        // belongs to another purpose.
        if (!TfStringStartsWith(name, prefix) || name.find(':', prefix.size()) != std::string::npos) continue;
        SdfPathVector targets;
        // A collection binding needs two targets in this order: the collection, as a property
        // path, and the material. Relationships of another shape are passed over.
        if (!rel.GetTargets(&targets) || targets.size() != 2 || !targets[0].IsPropertyPath()) continue;
        const std::string collection = targets[0].GetName();
        if (!TfStringStartsWith(collection, "collection:")) continue;
        // The collection may live on a different prim from the one that holds the binding, so its
        // owner is looked up from the target.
        const UsdPrim owner = prim.GetStage()->GetPrimAtPath(targets[0].GetPrimPath());
        if (owner && InBindingCollection(owner, collection.substr(std::string("collection:").size()), path))
            return MaterialBindingFound{rel, targets[1].GetPrimPath()};
    }
    return std::nullopt;
}

}  // namespace

UsdShadeMaterial UsdShadeMaterialBindingAPI::ComputeBoundMaterial(const TfToken& materialPurpose,
                                                                  UsdRelationship* bindingRel,
                                                                  bool supportLegacyBindings) const {
    // A specific purpose is tried over the whole ancestor chain before the general one. A specific
    // binding high up therefore beats a general one on the prim itself.
    TfTokenVector purposes{materialPurpose};
    if (!materialPurpose.IsEmpty()) purposes.push_back(UsdShadeTokens->allPurpose);
    // Collections are asked about the prim being resolved, not about the ancestor that holds the
    // binding.
    const SdfPath path = _prim.GetPath();
    for (const TfToken& purpose : purposes) {
        std::optional<MaterialBindingFound> winner;
        for (UsdPrim p = _prim; p && !p.IsPseudoRoot(); p = p.GetParent()) {
            // Without legacy support a prim's bindings count only if the binding API is applied to
            // it; the walk still goes on to its parents.
            if (!supportLegacyBindings && !p.HasAPI<UsdShadeMaterialBindingAPI>()) continue;
            // A prim's collection bindings come before its direct one.
            std::optional<MaterialBindingFound> binding = CollectionMaterialBinding(p, purpose, path);
            if (!binding) {
                const DirectBinding direct = UsdShadeMaterialBindingAPI(p).GetDirectBinding(purpose);
                if (!direct.GetMaterialPath().IsEmpty()) binding = MaterialBindingFound{direct.GetBindingRel(), direct.GetMaterialPath()};
            }
            // The walk runs from the prim upwards, so a later strong binding replaces an earlier
            // one. If the prim binds A, its parent binds B as stronger and the grandparent binds C
            // as stronger, the result is C. If C is weak, B stays.
            if (!binding) continue;
            // The nearest binding wins, unless an ancestor's is stronger than its descendants'.
            if (!winner || GetMaterialBindingStrength(binding->rel) == UsdShadeTokens->strongerThanDescendants)
                winner = binding;
        }
        if (!winner) continue;
        // If the winning path holds no material, the search moves on to the next purpose and does
        // not go back to a losing binding. The bindingRel result is written only together with a
        // material.
        if (const UsdShadeMaterial material{_prim.GetStage()->GetPrimAtPath(winner->material)}) {
            if (bindingRel) *bindingRel = winner->rel;
            return material;
        }
    }
    return UsdShadeMaterial();
}

// Finds subsets by the family name that CreateMaterialBindSubset writes, so subsets made for other
// uses are left out.
std::vector<UsdGeomSubset> UsdShadeMaterialBindingAPI::GetMaterialBindSubsets() const {
    return UsdGeomSubset::GetGeomSubsets(UsdGeomImageable(_prim), TfToken(), UsdShadeTokens->materialBind);
}

// Defines the subset as a child of this prim and fills in its elements and family. It binds no
// material; that is a separate call on the subset's prim.
UsdGeomSubset UsdShadeMaterialBindingAPI::CreateMaterialBindSubset(const TfToken& subsetName,
                                                                   const VtIntArray& indices,
                                                                   const TfToken& elementType) const {
    const UsdGeomSubset subset = UsdGeomSubset::Define(_prim.GetStage(), GetPath().AppendChild(subsetName));
    if (!subset) return subset;
    subset.CreateElementTypeAttr(VtValue(elementType));
    subset.CreateIndicesAttr(VtValue(indices));
    subset.CreateFamilyNameAttr(VtValue(UsdShadeTokens->materialBind));
    return subset;
}

PXR_NAMESPACE_CLOSE_SCOPE
