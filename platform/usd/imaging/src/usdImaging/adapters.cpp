/*
 * Turns USD prims into Hydra prims and answers Hydra's queries about them from the stage.
 * UsdImaging_NewBuiltInAdapter picks an adapter by prim type name, its Populate inserts an rprim
 * or sprim into the index under a cache path, and ProcessPropertyChange later translates a
 * property edit into dirty bits, which MarkDirty passes to the index. The base class reads
 * attributes and primvars as they stand; subclasses override Get where Hydra needs another form,
 * such as skinned points or lens sizes in scene units. The material adapter also keeps node counts
 * between its calls, guarded by a mutex.
 */
#include "adapters.h"

#include "pxr/base/tf/diagnostic.h"
#include "pxr/base/vt/types.h"
#include "pxr/base/gf/range1f.h"
#include "pxr/base/gf/vec2f.h"
#include "pxr/imaging/hd/camera.h"
#include "pxr/imaging/hd/changeTracker.h"
#include "pxr/imaging/hd/tokens.h"
#include "pxr/usd/usdGeom/schemas.h"
#include "pxr/usd/usdShade/schemas.h"
#include "pxr/usd/usdSkel/skinning.h"
#include "pxr/imaging/hd/material.h"
#include "pxr/usdImaging/usdImaging/delegate.h"
#include "pxr/usdImaging/usdImaging/indexProxy.h"
#include "pxr/usdImaging/usdImaging/materialParamUtils.h"
#include "pxr/usdImaging/usdVolImaging/tokens.h"

#include <algorithm>
#include <functional>
#include <utility>
#include <string_view>

PXR_NAMESPACE_OPEN_SCOPE

UsdImagingPrimAdapter::~UsdImagingPrimAdapter() = default;

void UsdImagingPrimAdapter::TrackVariability(const UsdPrim&, const SdfPath&, HdDirtyBits*,
                                             const UsdImagingInstancerContext*) const {}

void UsdImagingPrimAdapter::UpdateForTime(const UsdPrim&, const SdfPath&, UsdTimeCode, HdDirtyBits,
                                          const UsdImagingInstancerContext*) const {}

// The base class knows nothing of what a property means, so any edit invalidates everything;
// subclasses narrow this.
HdDirtyBits UsdImagingPrimAdapter::ProcessPropertyChange(const UsdPrim&, const SdfPath&, const TfToken&) {
    return HdChangeTracker::AllDirty;
}

VtValue UsdImagingPrimAdapter::Get(const UsdPrim& prim, const SdfPath&, const TfToken& key, UsdTimeCode time,
                                   VtIntArray* outIndices) const {
    // Cleared up front, so indices left from a caller's earlier query can't be taken for those of
    // a value that has none.
    if (outIndices) *outIndices = VtIntArray();
    VtValue value;
    // An attribute named exactly `key` wins over a primvar: "points" is read here, while "st"
    // normally finds no such attribute and goes on to "primvars:st". An attribute that exists but
    // yields no value falls through as well.
    if (const UsdAttribute attr = prim.GetAttribute(key); attr.IsValid() && attr.Get(&value, time)) return value;
    const UsdGeomPrimvar primvar = UsdGeomPrimvarsAPI(prim).GetPrimvar(key);
    if (!primvar) return {};
    // Asked for indices, an indexed primvar gives its values unexpanded.
    if (outIndices && primvar.IsIndexed()) {
        if (!primvar.Get(&value, time)) return {};
        // With values {a, b} and indices {0, 1, 1}, the caller gets both arrays as they are and
        // expands them itself; the flattened path below gives {a, b, b} instead.
        primvar.GetIndicesAttr().Get(outIndices, time);
        return value;
    }
    return primvar.ComputeFlattened(&value, time) ? value : VtValue();
}

VtValue UsdImagingPrimAdapter::GetTopology(const UsdPrim& prim, const SdfPath&, UsdTimeCode time) const {
    HdMeshTopology topology;
    // An attribute the prim lacks is skipped, which leaves the default that HdMeshTopology gave
    // that member.
    const auto read = [&](const char* name, auto& value) {
        if (const UsdAttribute attr = prim.GetAttribute(TfToken(name)); attr.IsValid()) attr.Get(&value, time);
    };
    read("subdivisionScheme", topology.scheme);
    read("orientation", topology.orientation);
    read("faceVertexCounts", topology.faceVertexCounts);
    read("faceVertexIndices", topology.faceVertexIndices);
    read("holeIndices", topology.holeIndices);
    return VtValue(std::move(topology));
}

HdPrimvarDescriptorVector UsdImagingPrimAdapter::GetPrimvarDescriptors(const UsdPrim&, const SdfPath&,
                                                                       HdInterpolation, UsdTimeCode) const {
    return {};
}

HdVolumeFieldDescriptorVector UsdImagingPrimAdapter::GetVolumeFieldDescriptors(const UsdPrim&, const SdfPath&,
                                                                               UsdTimeCode) const {
    return {};
}

VtValue UsdImagingPrimAdapter::GetMaterialResource(const UsdPrim&, const SdfPath&, UsdTimeCode) const { return {}; }

VtIntArray UsdImagingPrimAdapter::GetInstanceIndices(const UsdPrim&, const SdfPath&, int, UsdTimeCode) const {
    return {};
}

std::vector<UsdAttribute> UsdImagingPrimAdapter::GetSampledAttributes(const UsdPrim& prim, const SdfPath&,
                                                                      const TfToken& key) const {
    std::vector<UsdAttribute> attributes;
    // For the key "displayColor" the candidates are "displayColor" and "primvars:displayColor". If
    // both exist both are returned, in that order, whereas Get prefers the first that has a value.
    for (const std::string& name : {key.GetString(), "primvars:" + key.GetString()})
        if (const UsdAttribute attr = prim.GetAttribute(TfToken(name)); attr.IsValid()) attributes.push_back(attr);
    return attributes;
}

std::vector<UsdAttribute> UsdImaging_TransformAttributes(const UsdPrim& prim, const SdfPath& stop) {
    std::vector<UsdAttribute> attributes;
    // Walks from the prim towards the root, so its own ops come first: for /A/B/C with `stop` at
    // /A the result holds the ops of C, then those of B. An empty `stop` equals no prim's path,
    // and the walk then ends only at the pseudo-root or a reset.
    for (UsdPrim at = prim; at && !at.IsPseudoRoot() && at.GetPath() != stop; at = at.GetParent()) {
        bool resets = false;
        for (const UsdGeomXformOp& op : UsdGeomXformable(at).GetOrderedXformOps(&resets))
            attributes.push_back(op.GetAttr());
        // The ops of the resetting prim itself are already collected; only its ancestors no longer
        // affect the transform.
        if (resets) break;
    }
    return attributes;
}

SdfPath UsdImagingPrimAdapter::GetMaterialUsdPath(const UsdPrim& prim) const {
    // The computed binding includes those inherited from ancestors, not just one on the prim
    // itself.
    const UsdShadeMaterial material = UsdShadeMaterialBindingAPI(prim).ComputeBoundMaterial();
    return material ? material.GetPath() : SdfPath();
}

void UsdImagingGprimAdapter::MarkDirty(const UsdPrim&, const SdfPath& cachePath, HdDirtyBits dirty,
                                       UsdImagingIndexProxy* index) {
    index->MarkRprimDirty(cachePath, dirty);
}

void UsdImagingGprimAdapter::_RemovePrim(const SdfPath& cachePath, UsdImagingIndexProxy* index) {
    index->RemoveRprim(cachePath);
}

// The fallback depends on what is being read: GetPrimvarDescriptors passes vertex for built-in
// attributes such as points, and constant for primvars, the defaults USD gives each kind.
HdInterpolation UsdImaging_InterpolationOf(const TfToken& interpolation, HdInterpolation fallback) {
    static const std::pair<std::string_view, HdInterpolation> kinds[] = {
        {"constant", HdInterpolationConstant}, {"uniform", HdInterpolationUniform},
        {"varying", HdInterpolationVarying},   {"vertex", HdInterpolationVertex},
        {"faceVarying", HdInterpolationFaceVarying}};
    for (const auto& [name, kind] : kinds)
        if (interpolation.GetString() == name) return kind;
    return fallback;
}

HdDirtyBits UsdImagingGprimAdapter::ProcessPropertyChange(const UsdPrim&, const SdfPath&,
                                                          const TfToken& propertyName) {
    using Tracker = HdChangeTracker;
    // Exact names only. Velocities and accelerations map to DirtyPoints, so an edit of either has
    // the points pulled again.
    static const std::pair<std::string_view, HdDirtyBits> properties[] = {
        {"visibility", Tracker::DirtyVisibility},
        {"purpose", Tracker::DirtyRenderTag},
        {"points", Tracker::DirtyPoints},
        {"velocities", Tracker::DirtyPoints},
        {"accelerations", Tracker::DirtyPoints},
        {"normals", Tracker::DirtyNormals},
        {"widths", Tracker::DirtyWidths},
        {"doubleSided", Tracker::DirtyDoubleSided},
        {"extent", Tracker::DirtyExtent},
        {"material:binding", Tracker::DirtyMaterialId},
        {"faceVertexCounts", Tracker::DirtyTopology},
        {"faceVertexIndices", Tracker::DirtyTopology},
        {"holeIndices", Tracker::DirtyTopology},
        {"orientation", Tracker::DirtyTopology},
        {"subdivisionScheme", Tracker::DirtyTopology},
        {"curveVertexCounts", Tracker::DirtyTopology},
        {"type", Tracker::DirtyTopology},
        {"basis", Tracker::DirtyTopology},
        {"wrap", Tracker::DirtyTopology},
        {"interpolateBoundary", Tracker::DirtySubdivTags},
        {"faceVaryingLinearInterpolation", Tracker::DirtySubdivTags},
        {"creaseIndices", Tracker::DirtySubdivTags},
        {"creaseLengths", Tracker::DirtySubdivTags},
        {"creaseSharpnesses", Tracker::DirtySubdivTags},
        {"cornerIndices", Tracker::DirtySubdivTags},
        {"cornerSharpnesses", Tracker::DirtySubdivTags}};
    // Transform ops have open-ended names, such as "xformOp:translate:pivot", which a fixed table
    // can't list, so the schema is asked first.
    if (UsdGeomXformable::IsTransformationAffectedByAttrNamed(propertyName)) return Tracker::DirtyTransform;
    const std::string& name = propertyName.GetString();
    for (const auto& [property, bits] : properties)
        if (name == property) return bits;
    // Families of names are matched by prefix: "primvars:st" gives DirtyPrimvar and
    // "field:density" gives DirtyVolumeField. A name that matches nothing dirties everything,
    // which costs extra work but leaves no stale data.
    if (name.starts_with("primvars:")) return Tracker::DirtyPrimvar;
    if (name.starts_with("field:")) return Tracker::DirtyVolumeField;
    return Tracker::AllDirty;
}

TfToken UsdImaging_RoleOf(const UsdAttribute& attribute) {
    const TfToken role = attribute.GetRoleName();
    const auto& roles = SdfValueRoleNames;
    // Only the roles tested here carry over; an attribute with any other role, or with none, such
    // as a plain float3, is reported as none.
    if (role == roles->Color) return HdPrimvarRoleTokens->color;
    if (role == roles->Vector) return HdPrimvarRoleTokens->vector;
    if (role == roles->Normal) return HdPrimvarRoleTokens->normal;
    if (role == roles->Point) return HdPrimvarRoleTokens->point;
    if (role == roles->TextureCoordinate) return HdPrimvarRoleTokens->textureCoordinate;
    return HdPrimvarRoleTokens->none;
}

HdPrimvarDescriptorVector UsdImagingGprimAdapter::GetPrimvarDescriptors(const UsdPrim& prim, const SdfPath&,
                                                                        HdInterpolation interpolation,
                                                                        UsdTimeCode) const {
    HdPrimvarDescriptorVector descriptors;
    // Only authored values make descriptors: the prim's authored names,
    // listed once, spare each unauthored name its schema lookup and property
    // path (a mesh's sync asks once per interpolation).
    const TfTokenVector authored = prim.GetAuthoredPropertyNames();
    const auto isAuthored = [&authored](const TfToken& name) {
        return std::find(authored.begin(), authored.end(), name) != authored.end();
    };
    // These are schema attributes without the "primvars:" prefix, so the loop over primvars
    // further down doesn't find them.
    for (const TfToken& name : {HdTokens->points, HdTokens->velocities, HdTokens->accelerations, HdTokens->normals,
                                HdTokens->widths}) {
        if (!isAuthored(name)) continue;
        const UsdAttribute attr = prim.GetAttribute(name);
        if (!attr.IsValid() || !attr.HasAuthoredValue()) continue;
        TfToken rate;
        attr.GetMetadata(TfToken("interpolation"), &rate);
        // Each call answers for one interpolation. Normals with "faceVarying" metadata are listed
        // only when that is asked for; points without metadata count as vertex. The trailing false
        // says that these attributes have no indices.
        if (UsdImaging_InterpolationOf(rate, HdInterpolationVertex) == interpolation)
            descriptors.push_back({name, interpolation, UsdImaging_RoleOf(attr), false});
    }
    // The primvars in the order UsdGeomPrimvarsAPI lists them.
    for (const TfToken& name : prim.GetPropertyNames()) {
        // The cheap name tests run before a primvar object is made for the property.
        if (!name.GetString().starts_with("primvars:") || !isAuthored(name)) continue;
        const UsdGeomPrimvar primvar(prim.GetAttribute(name));
        // The prefix alone isn't enough: "primvars:st:indices" has it too, but holds the indices
        // of another primvar, and IsPrimvar rejects it.
        if (!UsdGeomPrimvar::IsPrimvar(primvar.GetAttr()) || !primvar.GetAttr().HasAuthoredValue()) continue;
        // The descriptor carries the name without its prefix, "st" for "primvars:st"; Get finds
        // the primvar again from that short name.
        if (UsdImaging_InterpolationOf(primvar.GetInterpolation(), HdInterpolationConstant) == interpolation)
            descriptors.push_back({primvar.GetPrimvarName(), interpolation, UsdImaging_RoleOf(primvar.GetAttr()),
                                   primvar.IsIndexed()});
    }
    return descriptors;
}

SdfPath UsdImagingGprimAdapter::_AddRprim(const TfToken& rprimType, const UsdPrim& usdPrim,
                                          UsdImagingIndexProxy* index, const SdfPath&,
                                          const UsdImagingInstancerContext* instancerContext) {
    // Under an instancer the path is made from the instancer's: with the instancer at /World/Trees
    // and the child name "proto0" it is /World/Trees/proto0. One USD prim reached through two
    // instancers thus gets two distinct cache paths, where its own path would collide.
    const SdfPath cachePath = instancerContext && !instancerContext->instancerCachePath.IsEmpty()
                                  ? instancerContext->instancerCachePath.AppendChild(instancerContext->childName)
                                  : usdPrim.GetPath();
    // shared_from_this needs the adapter to be owned by a shared_ptr, as those made by
    // UsdImaging_NewBuiltInAdapter are; on a stack object it throws.
    index->InsertRprim(rprimType, cachePath, usdPrim, shared_from_this(), instancerContext);
    return cachePath;
}

SdfPath UsdImagingRprimAdapter::Populate(const UsdPrim& prim, UsdImagingIndexProxy* index,
                                         const UsdImagingInstancerContext* instancerContext) {
    // When the index doesn't support the type nothing is inserted, and the empty path tells the
    // caller so.
    if (!index->IsRprimTypeSupported(_rprimType)) return {};
    return _AddRprim(_rprimType, prim, index, GetMaterialUsdPath(prim), instancerContext);
}

VtValue UsdImagingRprimAdapter::Get(const UsdPrim& prim, const SdfPath& cachePath, const TfToken& key,
                                    UsdTimeCode time, VtIntArray* outIndices) const {
    const bool points = key == HdTokens->points;
    // Only these two keys are deformed by a skeleton. Other keys skip the skinning query and go
    // straight to the base class.
    if (points || key == HdTokens->normals)
        if (const UsdSkelSkinningQuery skinning(prim); skinning) {
            VtVec3fArray posed;
            // If the skinning computation fails, control falls through to the base class and the
            // values are returned as authored.
            if (points ? skinning.ComputeSkinnedPoints(time, &posed) : skinning.ComputeSkinnedNormals(time, &posed)) {
                // Posed values are already expanded, so the caller must not see indices with them.
                if (outIndices) *outIndices = VtIntArray();
                return VtValue(std::move(posed));
            }
        }
    return UsdImagingGprimAdapter::Get(prim, cachePath, key, time, outIndices);
}

std::vector<UsdAttribute> UsdImagingRprimAdapter::GetSampledAttributes(const UsdPrim& prim, const SdfPath& cachePath,
                                                                       const TfToken& key) const {
    std::vector<UsdAttribute> attributes = UsdImagingGprimAdapter::GetSampledAttributes(prim, cachePath, key);
    if (key == HdTokens->points || key == HdTokens->normals)
        if (const UsdSkelSkinningQuery skinning(prim); skinning) {
            const std::vector<UsdAttribute> animated = skinning.GetTimeVaryingAttributes();
            // Added to the prim's own attributes rather than replacing them: a mesh whose points
            // are static still gets samples where its joints move.
            attributes.insert(attributes.end(), animated.begin(), animated.end());
        }
    return attributes;
}

SdfPath UsdImagingSprimAdapter::Populate(const UsdPrim& prim, UsdImagingIndexProxy* index,
                                         const UsdImagingInstancerContext* instancerContext) {
    if (!index->IsSprimTypeSupported(_hydraType)) return {};
    // A light inside a point instancer's prototype is one of its prototypes.
    const bool placed = instancerContext && !instancerContext->instancerCachePath.IsEmpty();
    const SdfPath cachePath =
        placed ? instancerContext->instancerCachePath.AppendChild(instancerContext->childName) : prim.GetPath();
    // A context without an instancer path counts as no context: the sprim then sits at the prim's
    // own path, and the index isn't given an instancer for it.
    index->InsertSprim(_hydraType, cachePath, prim, shared_from_this(), placed ? instancerContext : nullptr);
    return cachePath;
}

// IsLight and the type lookup in UsdImaging_NewBuiltInAdapter both read this list, so a type added
// here becomes a light to the one and an accepted USD type name to the other.
const std::array<TfToken, 6>& UsdImaging_LightTypes() {
    static const std::array<TfToken, 6> types{HdPrimTypeTokens->cylinderLight, HdPrimTypeTokens->diskLight,
                                              HdPrimTypeTokens->distantLight,  HdPrimTypeTokens->domeLight,
                                              HdPrimTypeTokens->rectLight,     HdPrimTypeTokens->sphereLight};
    return types;
}

bool UsdImagingSprimAdapter::IsLight() const {
    const auto& lights = UsdImaging_LightTypes();
    return std::find(lights.begin(), lights.end(), _hydraType) != lights.end();
}

void UsdImagingSprimAdapter::MarkDirty(const UsdPrim&, const SdfPath& cachePath, HdDirtyBits dirty,
                                       UsdImagingIndexProxy* index) {
    index->MarkSprimDirty(cachePath, dirty);
}

void UsdImagingSprimAdapter::_RemovePrim(const SdfPath& cachePath, UsdImagingIndexProxy* index) {
    // Removal needs the type as well as the path, and it has to be the type Populate inserted the
    // sprim under.
    index->RemoveSprim(_hydraType, cachePath);
}

UsdImagingCameraAdapter::UsdImagingCameraAdapter() : UsdImagingSprimAdapter(HdPrimTypeTokens->camera) {}

VtValue UsdImagingCameraAdapter::Get(const UsdPrim& prim, const SdfPath& cachePath, const TfToken& key,
                                     UsdTimeCode time, VtIntArray* outIndices) const {
    const HdCameraTokensType& keys = *HdCameraTokens.operator->();
    // The base class does the reading, and everything below only converts the result. An
    // unauthored or unexpected value passes through unconverted, and HdCamera::Sync then decides
    // by the type it holds.
    const VtValue authored = UsdImagingPrimAdapter::Get(prim, cachePath, key, time, outIndices);
    // The lens and film back are authored in tenths of a scene unit.
    constexpr float kTenthOfAUnit = 0.1f;
    // An authored focalLength of 50 becomes 5 scene units. fStop and focusDistance aren't in this
    // list and are returned as read.
    for (const TfToken& length : {keys.horizontalAperture, keys.verticalAperture, keys.horizontalApertureOffset,
                                  keys.verticalApertureOffset, keys.focalLength})
        if (key == length)
            return authored.IsHolding<float>() ? VtValue(authored.UncheckedGet<float>() * kTenthOfAUnit) : authored;
    // The attribute stores near and far as a two-component vector: (1, 10000) becomes the range
    // from 1 to 10000.
    if (key == keys.clippingRange && authored.IsHolding<GfVec2f>()) {
        const GfVec2f& range = authored.UncheckedGet<GfVec2f>();
        return VtValue(GfRange1f(range[0], range[1]));
    }
    // Any token other than orthographic gives Perspective, the same rule HdCamera::Sync applies to
    // tokens.
    if (key == keys.projection && authored.IsHolding<TfToken>())
        return VtValue(authored.UncheckedGet<TfToken>() == keys.orthographic ? HdCamera::Orthographic
                                                                              : HdCamera::Perspective);
    return authored;
}

UsdImagingMaterialAdapter::UsdImagingMaterialAdapter() : UsdImagingSprimAdapter(HdPrimTypeTokens->material) {}

// The networks are rebuilt as a whole, so one bit covers every property.
HdDirtyBits UsdImagingMaterialAdapter::ProcessPropertyChange(const UsdPrim&, const SdfPath&, const TfToken&) {
    return HdMaterial::DirtyResource;
}

namespace {

// The allowance is the larger of the floor and 16 times the distinct nodes: 100 distinct nodes
// would give 1,600, so 4,096 applies, while 1,000 give 16,000.
constexpr std::size_t kNetworkNodesPerDistinctNode = 16;
constexpr std::size_t kNetworkNodesFloor = 4096;

}  // namespace

VtValue UsdImagingMaterialAdapter::GetMaterialResource(const UsdPrim& prim, const SdfPath&, UsdTimeCode time) const {
    {
        // The lock covers only the bookkeeping. It is released before the networks are built and
        // taken again to record them, so a slow build doesn't hold up other materials.
        const std::lock_guard hold(_networksLock);
        const auto own = _networkNodes.find(prim.GetPath());
        // The material's own previous count is left out, so a rebuild isn't refused because of the
        // nodes it is about to replace: with a total of 5,000, of which 1,000 are its own, 4,000
        // is compared with the allowance.
        const std::size_t others = _totalNodes - (own == _networkNodes.end() ? 0 : own->second);
        const std::size_t allowed =
            std::max(kNetworkNodesFloor, kNetworkNodesPerDistinctNode * _distinctNodes.size());
        if (others >= allowed) {
            // exchange returns the old flag while setting it, so the warning appears once per
            // adapter however many materials are refused.
            if (!std::exchange(_warned, true))
                TF_WARN("Material networks hold %zu nodes, more than %zu for each of the %zu distinct nodes they "
                        "reach; <%s> and the materials after it are left without their networks",
                        others, kNetworkNodesPerDistinctNode, _distinctNodes.size(), prim.GetPath().GetText());
            // The answer still holds a network map, only an empty one, so a reader that checks the
            // held type finds the one it expects.
            return VtValue(HdMaterialNetworkMap());
        }
    }
    UsdImagingDelegate* const delegate = _GetDelegate();
    // The lists are read on each build, so they follow the delegate's current settings; without a
    // delegate both are empty.
    const TfTokenVector contexts = delegate ? delegate->GetMaterialRenderContexts() : TfTokenVector();
    const TfTokenVector sourceTypes = delegate ? delegate->GetShaderSourceTypes() : TfTokenVector();
    const UsdShadeMaterial material(prim);
    HdMaterialNetworkMap networks;
    const std::pair<UsdShadeShader, TfToken> terminals[] = {
        {material.ComputeSurfaceSource(contexts), HdMaterialTerminalTokens->surface},
        {material.ComputeDisplacementSource(contexts), HdMaterialTerminalTokens->displacement},
        {material.ComputeVolumeSource(contexts), HdMaterialTerminalTokens->volume}};
    // The terminals share one network map, and one without a connected shader adds nothing to it.
    for (const auto& [source, terminal] : terminals)
        if (source)
            UsdImagingBuildHdMaterialNetworkFromTerminal(source.GetPrim(), terminal, sourceTypes, contexts, &networks,
                                                         time);
    const std::lock_guard hold(_networksLock);
    // Indexing creates a zero entry on a material's first build. Taking the old count off the
    // total before adding the new one keeps _totalNodes equal to the sum of _networkNodes: a
    // rebuild from 30 nodes to 12 lowers it by 18.
    std::size_t& own = _networkNodes[prim.GetPath()];
    _totalNodes -= own;
    own = 0;
    for (const auto& [terminal, network] : networks.map) {
        own += network.nodes.size();
        // A node shared by several materials counts in each one's total but only once here. If
        // materials built one after another all read the same 200 nodes, the allowance stays at
        // 4,096: the 21st sees 4,000 and is built, the 22nd sees 4,200 and is refused.
        for (const HdMaterialNode& node : network.nodes) _distinctNodes.insert(node.path);
    }
    _totalNodes += own;
    return VtValue(networks);
}

// Names are compared exactly, and a null result is an ordinary answer:
// UsdImagingAdapterRegistry::ConstructAdapter then turns to the plugins.
UsdImagingPrimAdapterSharedPtr UsdImaging_NewBuiltInAdapter(const TfToken& usdTypeName) {
    // Only lights use the plain sprim adapter; cameras and materials have subclasses, because
    // their queries need conversion or network building.
    const auto sprim = [](const TfToken& type) { return std::make_shared<UsdImagingSprimAdapter>(type); };
    const std::string_view name = usdTypeName.GetString();
    const auto rprim = [](const TfToken& type) { return std::make_shared<UsdImagingRprimAdapter>(type); };
    if (name == "Mesh") return rprim(HdPrimTypeTokens->mesh);
    if (UsdImagingPrimAdapterSharedPtr implicit = UsdImaging_NewImplicitSurfaceAdapter(usdTypeName)) return implicit;
    if (name == "BasisCurves") return rprim(HdPrimTypeTokens->basisCurves);
    if (name == "Points") return rprim(HdPrimTypeTokens->points);
    if (name == "Volume") return std::make_shared<UsdImagingVolumeAdapter>();
    if (name == "OpenVDBAsset") return std::make_shared<UsdImagingFieldAdapter>(UsdVolImagingTokens->openvdbAsset);
    if (name == "Field3DAsset") return std::make_shared<UsdImagingFieldAdapter>(UsdVolImagingTokens->field3dAsset);
    if (name == "PointInstancer") return std::make_shared<UsdImagingPointInstancerAdapter>();
    if (name == "Xform" || name == "Scope") return std::make_shared<UsdImagingTransformOnlyAdapter>();
    if (name == "Camera") return std::make_shared<UsdImagingCameraAdapter>();
    if (name == "Material") return std::make_shared<UsdImagingMaterialAdapter>();
    // UsdLux lights map to the Hydra type of the same name, first letter
    // lowered: RectLight is rectLight.
    for (const TfToken& light : UsdImaging_LightTypes()) {
        const std::string& text = light.GetString();
        // Lengths and tails are compared before the first letter: "RectLight" and "rectLight"
        // share "ectLight", and 'r' - 'a' + 'A' is 'R'. The name "rectLight" itself doesn't match,
        // since its first letter isn't a capital.
        if (name.size() == text.size() && name.substr(1) == std::string_view(text).substr(1) &&
            name[0] == char(text[0] - 'a' + 'A'))
            return sprim(light);
    }
    return nullptr;
}

PXR_NAMESPACE_CLOSE_SCOPE
