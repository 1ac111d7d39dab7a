#include "usdprovider/direct/instancers.h"

#include "usdprovider/direct/conversions.h"
#include "usdprovider/direct/instance_placement_param.h"
#include "usdprovider/direct/object_nodes.h"
#include "usdprovider/direct/plugin_type_ids.h"
#include "usdprovider/direct/prim_transform_param.h"

#include "hdKelo/usd_functions.h"

#include <kelo/parameter_list.h>
#include <kutils/params/def_params.h>

#include "pxr/base/gf/matrix4d.h"
#include "pxr/base/gf/vec3f.h"
#include "pxr/usd/usd/primRange.h"
#include "pxr/usd/usdGeom/schemas.h"
#include "pxr/usd/usdShade/schemas.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE
using namespace KUtils;

namespace {

// A point instancer's "displayColor" primvar, read once for all instances.
struct InstanceColors {
    VtArray<GfVec3f> colors;
    TfToken interpolation;

    explicit InstanceColors(const UsdPrim& prim) {
        const UsdGeomPrimvar primvar = UsdGeomPrimvarsAPI(prim).GetPrimvar(TfToken("displayColor"));
        if (!primvar) return;
        primvar.Get(&colors);
        interpolation = primvar.GetInterpolation();
    }

    // The user-attribute text of instance `index`: its colour when colours
    // vary per instance, the one colour when constant, else nothing.
    std::string textFor(std::size_t index) const {
        const GfVec3f* color = nullptr;
        if (interpolation == TfToken("varying") && index < colors.size()) color = &colors[index];
        if (interpolation == TfToken("constant") && !colors.empty()) color = &colors[0];
        if (!color) return {};
        return formatText("displayColor=%f,%f,%f;", double((*color)[0]), double((*color)[1]), double((*color)[2]));
    }
};

constexpr Transform kIdentity{Matrix::identity(), {0, 0, 0}};

// Each level of nesting multiplies what a file places, and every level is a
// frame of the walk: deeper ones are left out, as Hydra's imaging does.
constexpr std::size_t kNestingLimit = 16;
// The copies moving instancers and instances make at most in one export,
// their nested levels counted.
constexpr std::size_t kMaxMovingCopies = std::size_t{1} << 20;

GfMatrix4d matrixOf(const Transform& t) {
    return GfMatrix4d(t.m[0].x, t.m[0].y, t.m[0].z, 0.0, t.m[1].x, t.m[1].y, t.m[1].z, 0.0, t.m[2].x, t.m[2].y, t.m[2].z,
                      0.0, t.offset.x, t.offset.y, t.offset.z, 1.0);
}

// The prototype index and placement (in the instancer's space, without the
// prototype's own transform) of each shown instance at `at`, in instance
// order; none without instance transforms.
struct Placement {
    std::size_t instance;
    std::size_t prototype;
};
std::optional<std::pair<std::vector<Placement>, VtArray<GfMatrix4d>>> instancesAt(const UsdGeomPointInstancer& instancer,
                                                                                   UsdTimeCode at,
                                                                                   std::size_t prototypes) {
    VtIntArray protoIndices;
    instancer.GetProtoIndicesAttr().Get(&protoIndices, at);
    std::vector<bool> mask = instancer.ComputeMaskAtTime(at);
    if (mask.size() != protoIndices.size()) mask.clear();
    // One transform per entry of the indices (the mask is applied below), so
    // that instance j keeps transform j.
    VtArray<GfMatrix4d> transforms;
    if (!instancer.ComputeInstanceTransformsAtTime(&transforms, at, at, UsdGeomPointInstancer::ExcludeProtoXform,
                                                   UsdGeomPointInstancer::IgnoreMask) ||
        transforms.empty() || transforms.size() < protoIndices.size())
        return std::nullopt;
    std::vector<Placement> placements;
    for (std::size_t j = 0; j < protoIndices.size(); ++j) {
        if (!mask.empty() && !mask[j]) continue;
        const int k = protoIndices[j];
        if (k >= 0 && static_cast<std::size_t>(k) < prototypes) placements.push_back({j, static_cast<std::size_t>(k)});
    }
    return std::pair{std::move(placements), std::move(transforms)};
}

}  // namespace

Plugin* DirectInstancers::exportInstancerParams(const SharedArray<InstanceRecord>& records) {
    Plugin* const instancer = _exporter.plugMan().createPluginById(kInstancer2Id);
    if (!instancer) return nullptr;
    attachParameter(_exporter, instancer, std::make_unique<UsdInstancerParam>(records));
    attachParameter(_exporter, instancer, std::make_unique<DefIntParam>("use_additional_params", 1, 0));
    attachParameter(_exporter, instancer, std::make_unique<DefIntParam>("use_time_instancing", 0, 0));
    attachParameter(_exporter, instancer, std::make_unique<DefIntParam>("use_visibility", 0, 0));
    return instancer;
}

Plugin* DirectInstancers::exportInstanceNode(Plugin* instancer, Plugin* material, const Transform& transform) {
    Plugin* const node = _exporter.plugMan().createPluginById(kNodeId);
    if (!node) return nullptr;
    attachParameter(_exporter, node, std::make_unique<DefPluginParam>("geometry", instancer, nullptr, 0));
    attachParameter(_exporter, node, std::make_unique<DefPluginParam>("material", material, nullptr, 0));
    attachParameter(_exporter, node, std::make_unique<DefTransformParam>("transform", transform, 0));
    return node;
}

Plugin* DirectInstancers::nodeGeometry(Plugin* node) {
    KeloPluginInterface* const target = getKeloPluginInterface(node);
    KeloPluginParameter* const geometry = target ? target->getParameter("geometry") : nullptr;
    return geometry ? static_cast<Plugin*>(geometry->getObject(0, 0.0, nullptr)) : nullptr;
}

void DirectInstancers::hidePrototype(Plugin* object) {
    attachParameter(_exporter, object, std::make_unique<DefIntParam>("visible", 0, 0));
    Plugin* const mesh = nodeGeometry(object);
    if (mesh && getPluginTypeHandle(mesh) == kGeomStaticMeshId)
        attachParameter(_exporter, mesh, std::make_unique<DefIntParam>("dynamic_geometry", 1, 0));
}

KeloPluginParameter* DirectInstancers::userAttributes(const std::string& text) {
    if (text.empty()) return nullptr;
    return _exporter.adopt(std::make_unique<DefStringParam>("user_attributes", text.c_str()));
}

Plugin* DirectInstancers::recordNode(const UsdPrim& prim, Plugin* node) {
    if (node) namePluginAfterPrim(prim, *node, nullptr);
    _exporter.cache(KeloUsdDirectExporter::nodeCache).insert(prim.GetPath().GetText(), node);
    return node;
}

Plugin* DirectInstancers::exportPointInstancer(DirectExportPasses& passes, const UsdPrim& prim, double time) {
    KeloUsdPluginTable& nodes = _exporter.cache(KeloUsdDirectExporter::nodeCache);
    if (const auto found = nodes.find(prim.GetPath().GetText()); found != nodes.end()) return found.value();
    const std::string self = prim.GetPath().GetString();
    if (_inProgress.size() >= kNestingLimit) {
        TF_WARN("Point instancer %s is nested deeper than %zu instancers, skipping it", self.c_str(), kNestingLimit);
        return nullptr;
    }
    if (!_inProgress.insert(self).second) {
        TF_WARN("Point instancer %s places itself through its prototypes, skipping it", self.c_str());
        return nullptr;
    }
    const struct Leave {
        std::set<std::string>& set;
        const std::string& path;
        ~Leave() { set.erase(path); }
    } leave{_inProgress, self};

    const UsdGeomPointInstancer instancer(prim);
    const UsdTimeCode at(time);
    SdfPathVector prototypePaths;
    instancer.GetPrototypesRel().GetTargets(&prototypePaths);

    std::vector<Plugin*> prototypes;
    for (const SdfPath& path : prototypePaths)
        prototypes.push_back(passes.exportUsdObject(_exporter, prim.GetStage()->GetPrimAtPath(path), time, 1));

    // The prototype's own transform is its node's: the instance places the
    // prototype once, in the instancer's space.
    const auto instances = instancesAt(instancer, at, prototypes.size());
    if (!instances) return nullptr;
    const VtArray<GfMatrix4d>& transforms = instances->second;
    // The instances of each prototype, in instance order.
    std::vector<std::vector<std::size_t>> instancesOf(prototypes.size());
    for (const Placement& placement : instances->first) instancesOf[placement.prototype].push_back(placement.instance);

    const InstanceColors colors(prim);
    Plugin* const defaultMaterial = _materials.getDefaultMaterial();
    // The copies stand where the instancer stands at each frame: its
    // transform and those of its ancestors up to the group that places it,
    // read at the frame's time as a mesh's are.
    auto placement = std::make_unique<UsdPrimTransformParam>("transform", prim, true, nullptr);
    const auto placements = placementsOf(instancer);
    const bool placementsMove = !placements->times().empty();
    if (placement->getInterface(kKeyframeInterfaceId) || placementsMove) {
        // The renderer reads the transform of a node placing an instancer
        // once, so a moving instancer's copies are nodes of their own, each
        // keyed by the instancer's transform and its instance's placement
        // (read again at each frame when the placements move).
        KeloPluginParameter* const moving = _exporter.adopt(std::move(placement));
        for (std::size_t k = 0; k < prototypes.size(); ++k)
            if (prototypes[k] && !instancesOf[k].empty()) hidePrototype(prototypes[k]);
        std::vector<InstanceRecord> copies;
        for (std::size_t k = 0; k < prototypes.size(); ++k) {
            if (!prototypes[k]) continue;
            // Leaves under nested instancers too: each of their copies is
            // keyed by this instancer's transform as well.
            std::vector<PlacedLeaf> leaves;
            if (_movingCopies < kMaxMovingCopies)
                placedLeaves(prim.GetStage()->GetPrimAtPath(prototypePaths[k]), GfMatrix4d(1.0), at,
                             _inProgress.size(), std::nullopt, leaves);
            // Copies under a moving nested level read this instancer's
            // placements at each frame too, moving or not.
            const bool levelsBelow =
                std::any_of(leaves.begin(), leaves.end(), [](const PlacedLeaf& leaf) { return !leaf.levels.empty(); });
            for (const std::size_t j : instancesOf[k]) {
                KeloPluginParameter* const attributes = userAttributes(colors.textFor(j));
                KeloPluginParameter* const instance =
                    (placementsMove || levelsBelow) && !leaves.empty()
                        ? _exporter.adopt(std::make_unique<UsdInstancePlacementParam>("transform", placements, j, moving))
                        : nullptr;
                for (const PlacedLeaf& leaf : leaves) {
                    if (!roomForMovingCopy(self)) break;
                    Plugin* const copy = instance ? movingCopy(leaf, instance, traceTransformOf(leaf.within))
                                                  : movingCopy(leaf, moving, traceTransformOf(leaf.within * transforms[j]));
                    if (copy) copies.push_back({.id = static_cast<int>(copies.size()), .object = copy, .userAttributes = attributes});
                }
            }
        }
        const SharedArray<InstanceRecord> records = allocInstanceRecords(static_cast<int>(copies.size()));
        for (std::size_t i = 0; i < copies.size(); ++i) records[static_cast<int>(i)] = copies[i];
        Plugin* const instancer = exportInstancerParams(records);
        if (instancer) namePluginAfterPrim(prim, *instancer, "|instancer");
        return recordNode(prim, instancer ? exportInstanceNode(instancer, defaultMaterial, kIdentity) : nullptr);
    }
    const SharedArray<InstanceRecord> outer = allocInstanceRecords(static_cast<int>(prototypes.size()));
    for (std::size_t k = 0; k < prototypes.size(); ++k) {
        Plugin* const object = prototypes[k];
        const std::vector<std::size_t>& instances = instancesOf[k];
        const SharedArray<InstanceRecord> inner = allocInstanceRecords(static_cast<int>(instances.size()));
        if (object && !instances.empty()) hidePrototype(object);
        for (std::size_t i = 0; i < instances.size(); ++i) {
            InstanceRecord& record = inner[static_cast<int>(i)];
            record.id = static_cast<int>(i);
            if (!object) continue;
            record.object = object;
            record.userAttributes = userAttributes(colors.textFor(instances[i]));
            record.transform = traceTransformOf(transforms[instances[i]]);
        }
        Plugin* const innerInstancer = exportInstancerParams(inner);
        Plugin* const innerNode =
            innerInstancer ? exportInstanceNode(innerInstancer, defaultMaterial, kIdentity) : nullptr;
        if (innerNode) attachParameter(_exporter, innerNode, std::make_unique<DefIntParam>("visible", 0, 0));
        outer[static_cast<int>(k)].id = static_cast<int>(k);
        outer[static_cast<int>(k)].object = innerNode;
    }

    Plugin* const outerInstancer = exportInstancerParams(outer);
    if (outerInstancer) namePluginAfterPrim(prim, *outerInstancer, "|instancer");
    Plugin* const top = outerInstancer ? exportInstanceNode(outerInstancer, defaultMaterial, kIdentity) : nullptr;
    if (top) attachParameter(_exporter, top, std::move(placement));
    return recordNode(prim, top);
}

std::shared_ptr<UsdInstancePlacements> DirectInstancers::placementsOf(const UsdGeomPointInstancer& instancer) {
    std::shared_ptr<UsdInstancePlacements>& placements = _placements[instancer.GetPath().GetString()];
    if (!placements) placements = std::make_shared<UsdInstancePlacements>(instancer);
    return placements;
}

void DirectInstancers::placedLeaves(const UsdPrim& root, const GfMatrix4d& within, UsdTimeCode at, std::size_t depth,
                                    const std::optional<UsdPrim>& below, std::vector<PlacedLeaf>& leaves,
                                    const std::vector<PlacedLeaf::MovingLevel>& levels) {
    KeloUsdPluginTable& nodes = _exporter.cache(KeloUsdDirectExporter::nodeCache);
    // A prim's chain up to where the leaves under `root` stop.
    const auto chain = [&](const UsdPrim& prim) {
        return matrixOf(below ? KeloUsd::getPrimTransformBelow(prim, at, *below) : KeloUsd::getPrimTransform(prim, at, true));
    };
    UsdPrimRange range(root);
    for (auto it = range.begin(); it != range.end() && leaves.size() < kMaxMovingCopies; ++it) {
        if (it->IsA<UsdGeomPointInstancer>()) {
            // A nested instancer's leaves stand at each of its instances, in
            // its own place below the prototype (read at the walk's time).
            it.PruneChildren();
            if (depth + 1 >= kNestingLimit) continue;
            const UsdGeomPointInstancer nested(*it);
            SdfPathVector prototypePaths;
            nested.GetPrototypesRel().GetTargets(&prototypePaths);
            const auto instances = instancesAt(nested, at, prototypePaths.size());
            if (!instances) continue;
            const GfMatrix4d place = chain(*it) * within;
            // Inside a native prototype no group moves, so each leaf's own
            // chain stops at the nested instancer rather than a group.
            const std::optional<UsdPrim> inner = below ? std::optional<UsdPrim>(*it) : std::nullopt;
            // A nested instancer whose placements move is a level of its
            // own: its copies' placements are read again at each frame.
            auto placements = placementsOf(nested);
            const bool moves = !placements->times().empty();
            for (const Placement& placement : instances->first) {
                const UsdPrim prototype = it->GetStage()->GetPrimAtPath(prototypePaths[placement.prototype]);
                if (!prototype) continue;
                if (!moves) {
                    placedLeaves(prototype, instances->second[placement.instance] * place, at, depth + 1, inner, leaves,
                                 levels);
                    continue;
                }
                std::vector<PlacedLeaf::MovingLevel> deeper = levels;
                deeper.push_back({placements, placement.instance, place});
                placedLeaves(prototype, GfMatrix4d(1.0), at, depth + 1, inner, leaves, deeper);
            }
            continue;
        }
        if (it->IsInstance() && it->GetPath() != root.GetPath()) {
            // A native instance nested in the prototype: its prototype's
            // leaves, in the instance's place (read at the walk's time).
            it.PruneChildren();
            if (depth + 1 < kNestingLimit)
                placedLeaves(it->GetPrototype(), chain(*it) * within, at, depth + 1, it->GetPrototype(), leaves);
            continue;
        }
        const auto found = nodes.find(it->GetPath().GetText());
        if (found == nodes.end() || !found.value()) continue;
        const Plugin* const geometry = nodeGeometry(found.value());
        if (geometry && getPluginTypeHandle(geometry) != kInstancer2Id) leaves.push_back({*it, within, below, levels});
    }
}

Plugin* DirectInstancers::movingCopy(const PlacedLeaf& leaf, KeloPluginParameter* instancerTransform,
                                     const TraceTransform& instance, Plugin* material) {
    const auto found = _exporter.cache(KeloUsdDirectExporter::nodeCache).find(leaf.prim.GetPath().GetText());
    KeloPluginInterface* const source = getKeloPluginInterface(found.value());
    KeloPluginParameter* const own = source ? source->getParameter("material") : nullptr;
    if (!material || UsdShadeMaterialBindingAPI(leaf.prim).ComputeBoundMaterial().GetPrim().IsValid())
        material = own ? static_cast<Plugin*>(own->getObject(0, 0.0, nullptr)) : nullptr;
    Plugin* const copy = _exporter.plugMan().createPluginById(kNodeId);
    if (!copy) return nullptr;
    attachParameter(_exporter, copy, std::make_unique<DefPluginParam>("geometry", nodeGeometry(found.value()), nullptr, 0));
    attachParameter(_exporter, copy, std::make_unique<DefPluginParam>("material", material, nullptr, 0));
    // The moving levels between, outermost first, each placed by the one
    // above and read at the frame's time.
    for (const PlacedLeaf::MovingLevel& level : leaf.levels)
        instancerTransform = _exporter.adopt(std::make_unique<UsdInstancePlacementParam>(
            "transform", level.placements, level.instance, instancerTransform, traceTransformOf(level.place)));
    // The leaf's own chain below the instancer or prototype, then the
    // placement, then the keyed transform at the frame's time.
    if (leaf.below)
        attachParameter(_exporter, copy,
                        std::make_unique<UsdPrimTransformParam>("transform", leaf.prim, *leaf.below, instancerTransform, instance));
    else
        attachParameter(_exporter, copy,
                        std::make_unique<UsdPrimTransformParam>("transform", leaf.prim, true, instancerTransform, instance));
    attachParameter(_exporter, copy, std::make_unique<DefIntParam>("visible", 0, 0));
    namePluginAfterPrim(leaf.prim, *copy, nullptr);
    return copy;
}

Plugin* DirectInstancers::exportMovingInstance(const UsdPrim& prim, KeloPluginParameter* placement, Plugin* material,
                                               double time) {
    std::vector<PlacedLeaf> leaves;
    if (_movingCopies < kMaxMovingCopies)
        placedLeaves(prim.GetPrototype(), GfMatrix4d(1.0), UsdTimeCode(time), _inProgress.size(), prim.GetPrototype(),
                     leaves);
    KeloPluginParameter* const attributes = userAttributes(buildUserAttributes(prim));
    std::vector<InstanceRecord> copies;
    for (const PlacedLeaf& leaf : leaves) {
        if (!roomForMovingCopy(prim.GetPath().GetString())) break;
        if (Plugin* copy = movingCopy(leaf, placement, traceTransformOf(leaf.within), material))
            copies.push_back({.id = static_cast<int>(copies.size()), .object = copy, .userAttributes = attributes});
    }
    const SharedArray<InstanceRecord> records = allocInstanceRecords(static_cast<int>(copies.size()));
    for (std::size_t i = 0; i < copies.size(); ++i) records[static_cast<int>(i)] = copies[i];
    Plugin* const instancer = exportInstancerParams(records);
    if (instancer) namePluginAfterPrim(prim, *instancer, "|instancer");
    return recordNode(prim, instancer ? exportInstanceNode(instancer, _materials.getDefaultMaterial(), kIdentity) : nullptr);
}

bool DirectInstancers::roomForMovingCopy(const std::string& owner) {
    if (_movingCopies < kMaxMovingCopies) {
        ++_movingCopies;
        return true;
    }
    if (_movingCopies++ == kMaxMovingCopies)
        TF_WARN("%s makes more than %zu moving copies in all; the rest are left out", owner.c_str(), kMaxMovingCopies);
    return false;
}

Plugin* DirectInstancers::exportUsdGroup(DirectExportPasses& passes, const UsdPrim& prim, double time,
                                         int prototypeFlag) {
    const bool isRoot = prim.GetPath() == SdfPath::AbsoluteRootPath();
    KeloUsdPluginTable& nodes = _exporter.cache(KeloUsdDirectExporter::nodeCache);
    if (!isRoot) {
        if (const auto found = nodes.find(prim.GetPath().GetText()); found != nodes.end()) return found.value();
    }

    struct Child {
        Plugin* plugin;
        UsdPrim prim;
    };
    std::vector<Child> children;
    const UsdPrim source = prim.IsInstance() ? prim.GetPrototype() : prim;
    for (const UsdPrim& child : source.GetChildren()) {
        Plugin* const plugin = passes.exportUsdChild(_exporter, child, time, prototypeFlag);
        if (plugin && !isRoot) children.push_back({plugin, child});
    }
    if (children.empty()) return nullptr;

    const std::string text = buildUserAttributes(prim);
    // An instance's own binding stands in for the prototype children's lack of one.
    Plugin* const instanceMaterial = prim.IsInstance() && prim.HasAPI<UsdShadeMaterialBindingAPI>()
                                         ? _materials.exportPrimMaterial(prim, time)
                                         : nullptr;
    if (prim.IsInstance()) {
        auto placement = std::make_unique<UsdPrimTransformParam>("transform", prim, true, nullptr);
        if (placement->getInterface(kKeyframeInterfaceId)) {
            // What the prototype exported shows through the copies alone.
            for (const Child& child : children)
                attachParameter(_exporter, child.plugin, std::make_unique<DefIntParam>("visible", 0, 0));
            return exportMovingInstance(prim, _exporter.adopt(std::move(placement)), instanceMaterial, time);
        }
    }
    const SharedArray<InstanceRecord> records = allocInstanceRecords(static_cast<int>(children.size()));
    for (std::size_t i = 0; i < children.size(); ++i) {
        InstanceRecord& record = records[static_cast<int>(i)];
        record.id = static_cast<int>(i);
        attachParameter(_exporter, children[i].plugin, std::make_unique<DefIntParam>("visible", 0, 0));
        record.object = children[i].plugin;
        record.userAttributes = userAttributes(text);
        if (!children[i].prim.HasAPI<UsdShadeMaterialBindingAPI>()) record.material = instanceMaterial;
    }

    Plugin* const instancer = exportInstancerParams(records);
    if (!instancer) return recordNode(prim, nullptr);
    namePluginAfterPrim(prim, *instancer, "|instancer");
    Plugin* const material =
        children.size() == 1 ? _materials.exportPrimMaterial(prim, time) : _materials.getDefaultMaterial();
    Plugin* const node = exportInstanceNode(instancer, material, kIdentity);
    // A group that does not place its children (an animated one) leaves its
    // transform to theirs and stands at the identity.
    if (node && KeloUsd::placesItsChildren(prim))
        attachParameter(_exporter, node, std::make_unique<UsdPrimTransformParam>("transform", prim, true, nullptr));
    return recordNode(prim, node);
}
