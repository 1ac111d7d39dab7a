// Instancer plug-ins placing copies of objects: point instancers become two
// levels of instancers (one inner instancer per prototype under one outer
// instancer), and group prims one instancer over their children, so a group
// hierarchy becomes nested instancers, each node carrying its prim's
// transform.
#pragma once

#include "pxr/base/gf/matrix4d.h"
#include "usdprovider/direct/instance_placement_param.h"
#include "usdprovider/direct/instancer_param.h"
#include "usdprovider/direct/materials.h"

#include "pxr/usd/usd/prim.h"

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class Plugin;

class DirectInstancers {
public:
    DirectInstancers(KeloUsdDirectExporter& exporter, DirectMaterials& materials)
        : _exporter(exporter), _materials(materials) {}

    // An "Instancer2" over the records, unnamed; null when none can be made.
    Plugin* exportInstancerParams(const KUtils::SharedArray<KUtils::InstanceRecord>& records);
    // A "Node" placing `instancer` with a fixed transform, unnamed; null when
    // none can be made.
    Plugin* exportInstanceNode(Plugin* instancer, Plugin* material, const KUtils::Transform& transform);

    // The top node of a point instancer, cached per prim; null without
    // instance transforms at `time`. Prototypes export through `passes`.
    Plugin* exportPointInstancer(DirectExportPasses& passes, const PXR_NS::UsdPrim& prim, double time);
    // The node of a group over an instancer of its exported children, cached
    // per prim; null for the pseudo-root and for a group none of whose
    // children exports.
    Plugin* exportUsdGroup(DirectExportPasses& passes, const PXR_NS::UsdPrim& prim, double time, int prototypeFlag);

private:
    // The object a node places; null for none.
    static Plugin* nodeGeometry(Plugin* node);
    // A prim of a prototype whose exported node places geometry itself (no
    // instancer), and the placement between the prim's nearest placing
    // ancestor and the prototype's space: the identity, or through the
    // point instancers nested between (their instances' placements and
    // transforms at the walk's time).
    struct PlacedLeaf {
        PXR_NS::UsdPrim prim;
        PXR_NS::GfMatrix4d within;
        // The ancestor the leaf's own chain stops below; none for its
        // nearest placing ancestor.
        std::optional<PXR_NS::UsdPrim> below;
        // The nested instancers between whose placements move, outermost
        // first: each copy's placement read at every frame, in its place
        // in the level above; `within` is then the leaf's place in the
        // innermost one's copy.
        struct MovingLevel {
            std::shared_ptr<KUtils::UsdInstancePlacements> placements;
            std::size_t instance = 0;
            PXR_NS::GfMatrix4d place;
        };
        std::vector<MovingLevel> levels;
    };
    // Appends the placed leaves under `root` (placed by `within`) to
    // `leaves`: what a moving instancer or native instance copies. `depth`
    // counts the nested instancers above; `below`, when given, is where the
    // chains of the prims under `root` stop (a native prototype), else they
    // stop at their placing ancestors.
    void placedLeaves(const PXR_NS::UsdPrim& root, const PXR_NS::GfMatrix4d& within, PXR_NS::UsdTimeCode at,
                      std::size_t depth, const std::optional<PXR_NS::UsdPrim>& below, std::vector<PlacedLeaf>& leaves,
                      const std::vector<PlacedLeaf::MovingLevel>& levels = {});
    // A hidden node placing the exported leaf's geometry and material (or
    // `material` where the leaf binds none) at the leaf's chain below its
    // instancer or prototype, the placement `instance` and the keyed
    // `instancerTransform`.
    Plugin* movingCopy(const PlacedLeaf& leaf, KUtils::KeloPluginParameter* instancerTransform,
                       const KUtils::TraceTransform& instance, Plugin* material = nullptr);
    // The node of a native instance whose transform moves (its own or an
    // ancestor's up to the nearest still group): the renderer reads the
    // transform of a node placing an instancer once, so the prototype's
    // objects are drawn as copies keyed by the instance's `placement`, each
    // without a material of its own taking `material` when there is one.
    Plugin* exportMovingInstance(const PXR_NS::UsdPrim& prim, KUtils::KeloPluginParameter* placement, Plugin* material,
                                 double time);
    // Counts one more moving copy against the export's bound; false once it
    // is spent, the first time with a warning naming `owner`.
    bool roomForMovingCopy(const std::string& owner);
    // Hides a prototype's object (it shows through the instancer only) and
    // marks its mesh geometry dynamic.
    void hidePrototype(Plugin* object);
    // A "user_attributes" text parameter owned by the export, or null for an
    // empty text.
    KUtils::KeloPluginParameter* userAttributes(const std::string& text);
    // `node` named after the prim and cached under its path; answers it.
    Plugin* recordNode(const PXR_NS::UsdPrim& prim, Plugin* node);
    // The placements of `instancer`, one object for every visit of it, so
    // that its copies share what it computed at a time.
    std::shared_ptr<KUtils::UsdInstancePlacements> placementsOf(const PXR_NS::UsdGeomPointInstancer& instancer);

    KeloUsdDirectExporter& _exporter;
    DirectMaterials& _materials;
    // Point instancers being exported: a prototype that leads back to one of
    // them (itself, an ancestor, another instancer's prototypes) is a cycle.
    std::set<std::string> _inProgress;
    // Moving copies made so far (and asked for past the bound).
    std::size_t _movingCopies = 0;
    std::map<std::string, std::shared_ptr<KUtils::UsdInstancePlacements>> _placements;
};
