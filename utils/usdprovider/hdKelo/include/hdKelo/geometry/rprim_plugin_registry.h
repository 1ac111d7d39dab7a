// The registry through which outside modules add rprim types of their own:
// a module provides plug-ins of type HdKeloRprimPlugin and enters the rprim
// type names they handle into the registry's two tables (reached through
// `get`); the render delegate then creates and destroys those rprims
// through the plug-ins. Nothing in this library fills the tables.
#pragma once

#include "hdKelo/exporter/node.h"

#include "pxr/base/tf/singleton.h"
#include "pxr/base/tf/token.h"
#include "pxr/imaging/hf/pluginRegistry.h"
#include "pxr/usd/sdf/path.h"

#include <unordered_map>
#include <unordered_set>

class HdKeloRenderDelegate;

class HdKeloRprimPlugin : public PXR_NS::HfPluginBase {
public:
    // Slots kept so that a plug-in's `create` and `destroy` stand where the
    // registry calls them; nothing calls these.
    virtual void reservedSlot0() {}
    virtual void reservedSlot1() {}
    virtual void reservedSlot2() {}
    // A new rprim with that id, or null; the plug-in owns what it makes.
    virtual HdKeloGeometryInterface* create(const PXR_NS::SdfPath& id) = 0;
    virtual void destroy(HdKeloGeometryInterface* rprim) = 0;
};

class HdKeloRprimPluginRegistry final : public PXR_NS::HfPluginRegistry {
public:
    // The one registry of the process, made on first use.
    [[gnu::visibility("default")]] static HdKeloRprimPluginRegistry& get();
    ~HdKeloRprimPluginRegistry() override;

    bool isSupportedRprimType(const PXR_NS::TfToken& typeName) const;
    // The plug-in id mapped to the type name; the empty token for none.
    PXR_NS::TfToken pluginIdForType(const PXR_NS::TfToken& typeName) const;

    // The rprim type names some plug-in handles, and the plug-in of each.
    // Read without a lock: they are filled before Hydra syncs.
    std::unordered_set<PXR_NS::TfToken, PXR_NS::TfToken::HashFunctor> supportedRprimTypes;
    std::unordered_map<PXR_NS::TfToken, PXR_NS::TfToken, PXR_NS::TfToken::HashFunctor> rprimTypeToPluginId;

private:
    friend class PXR_NS::TfSingleton<HdKeloRprimPluginRegistry>;
    friend class HdKeloRenderDelegate;
    HdKeloRprimPluginRegistry();

    // An rprim of a registered type by its plug-in, or null. Plug-ins once
    // used stay loaded for the life of the process.
    [[gnu::visibility("default")]] HdKeloGeometryInterface* createRprim(const PXR_NS::TfToken& typeName,
                                                                        const PXR_NS::SdfPath& id);
    [[gnu::visibility("default")]] void destroyRprim(HdKeloGeometryInterface* rprim);
    HdKeloRprimPlugin* pluginOf(const PXR_NS::TfToken& typeName);
};
