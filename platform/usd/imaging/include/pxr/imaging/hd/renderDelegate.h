// A renderer's side of Hydra: the prim types it supports, how it makes and
// destroys its prims, and the commit that follows each sync; with the render
// settings it keeps, its queries and their base answers.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/dictionary.h"
#include "pxr/base/vt/value.h"
#include "pxr/imaging/hd/aov.h"
#include "pxr/imaging/hd/renderPass.h"
#include "pxr/imaging/hd/renderPassState.h"
#include "pxr/imaging/hd/resourceRegistry.h"
#include "pxr/usd/sdf/path.h"

#include <string>
#include <unordered_map>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

class HdBprim;
class HdChangeTracker;
class HdInstancer;
class HdRenderIndex;
class HdRenderParam;
class HdRprim;
class HdRprimCollection;
class HdSceneDelegate;
class HdSprim;

using HdRenderSettingsMap = std::unordered_map<TfToken, VtValue, TfToken::HashFunctor>;

// A setting a renderer offers to its host, with the value it starts at.
struct HdRenderSettingDescriptor {
    std::string name;
    TfToken key;
    VtValue defaultValue;
};
using HdRenderSettingDescriptorList = std::vector<HdRenderSettingDescriptor>;

class HD_API HdRenderDelegate {
public:
    virtual ~HdRenderDelegate();
    HdRenderDelegate(const HdRenderDelegate&) = delete;
    HdRenderDelegate& operator=(const HdRenderDelegate&) = delete;

    virtual const TfTokenVector& GetSupportedRprimTypes() const = 0;
    virtual const TfTokenVector& GetSupportedSprimTypes() const = 0;
    virtual const TfTokenVector& GetSupportedBprimTypes() const = 0;

    virtual HdRenderParam* GetRenderParam() const { return nullptr; }
    virtual HdResourceRegistrySharedPtr GetResourceRegistry() const = 0;

    // Render settings: the base keeps them in its map, and every change of
    // a value raises the version.
    virtual void SetRenderSetting(const TfToken& key, const VtValue& value);
    virtual VtValue GetRenderSetting(const TfToken& key) const;
    virtual HdRenderSettingDescriptorList GetRenderSettingDescriptors() const { return {}; }
    virtual unsigned int GetRenderSettingsVersion() const { return _settingsVersion; }
    virtual VtDictionary GetRenderStats() const { return {}; }

    // Pausing and stopping: unsupported by default.
    virtual bool IsPauseSupported() const { return false; }
    virtual bool IsPaused() const { return false; }
    virtual bool Pause() { return false; }
    virtual bool Resume() { return false; }

    // A renderer with no pass of its own answers an empty pointer.
    virtual HdRenderPassSharedPtr CreateRenderPass(HdRenderIndex* index, const HdRprimCollection& collection);
    virtual HdRenderPassStateSharedPtr CreateRenderPassState() const;

    // Creation may answer null: the render index then keeps no prim.
    virtual HdRprim* CreateRprim(const TfToken& typeId, const SdfPath& rprimId) = 0;
    virtual void DestroyRprim(HdRprim* rprim) = 0;
    virtual HdSprim* CreateSprim(const TfToken& typeId, const SdfPath& sprimId) = 0;
    virtual HdSprim* CreateFallbackSprim(const TfToken& /*typeId*/) { return nullptr; }
    virtual void DestroySprim(HdSprim* sprim) = 0;
    virtual HdBprim* CreateBprim(const TfToken& typeId, const SdfPath& bprimId) = 0;
    virtual HdBprim* CreateFallbackBprim(const TfToken& /*typeId*/) { return nullptr; }
    virtual void DestroyBprim(HdBprim* bprim) = 0;
    virtual HdInstancer* CreateInstancer(HdSceneDelegate* delegate, const SdfPath& id) = 0;
    virtual void DestroyInstancer(HdInstancer* instancer) = 0;

    // Called once after every sync, to send what the prims prepared.
    virtual void CommitResources(HdChangeTracker* tracker) = 0;

    // Materials: which binding purpose and network the renderer reads.
    virtual TfToken GetMaterialBindingPurpose() const;
    virtual TfToken GetMaterialNetworkSelector() const { return {}; }
    virtual TfTokenVector GetMaterialRenderContexts() const { return {}; }
    // The shader source types ("glslfx", "OSL", ...) the renderer reads, best first.
    virtual TfTokenVector GetShaderSourceTypes() const { return {}; }

    // The default storage of an AOV; an invalid format when unsupported.
    virtual HdAovDescriptor GetDefaultAovDescriptor(const TfToken& /*name*/) const { return {}; }

protected:
    HdRenderDelegate() = default;

    // Stores each descriptor's default under its key unless a value is there.
    void _PopulateDefaultSettings(const HdRenderSettingDescriptorList& defaults);

    HdRenderSettingsMap _settingsMap;
    unsigned int _settingsVersion = 1;
};

PXR_NAMESPACE_CLOSE_SCOPE
