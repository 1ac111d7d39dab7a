// A renderer's side of Hydra: the prim types it supports, how it makes and
// destroys its prims, and the commit that follows each sync.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/imaging/hd/resourceRegistry.h"
#include "pxr/usd/sdf/path.h"

PXR_NAMESPACE_OPEN_SCOPE

class HdBprim;
class HdChangeTracker;
class HdInstancer;
class HdRenderParam;
class HdRprim;
class HdSceneDelegate;
class HdSprim;

class HD_API HdRenderDelegate {
public:
    virtual ~HdRenderDelegate();

    virtual const TfTokenVector& GetSupportedRprimTypes() const = 0;
    virtual const TfTokenVector& GetSupportedSprimTypes() const = 0;
    virtual const TfTokenVector& GetSupportedBprimTypes() const = 0;

    virtual HdRenderParam* GetRenderParam() const { return nullptr; }
    virtual HdResourceRegistrySharedPtr GetResourceRegistry() const = 0;

    // Creation may answer null: the render index then keeps no prim.
    virtual HdRprim* CreateRprim(const TfToken& typeId, const SdfPath& rprimId) = 0;
    virtual void DestroyRprim(HdRprim* rprim) = 0;
    virtual HdSprim* CreateSprim(const TfToken& typeId, const SdfPath& sprimId) = 0;
    virtual void DestroySprim(HdSprim* sprim) = 0;
    virtual HdBprim* CreateBprim(const TfToken& typeId, const SdfPath& bprimId) = 0;
    virtual void DestroyBprim(HdBprim* bprim) = 0;
    virtual HdInstancer* CreateInstancer(HdSceneDelegate* delegate, const SdfPath& id) = 0;
    virtual void DestroyInstancer(HdInstancer* instancer) = 0;

    // Called once after every sync, to send what the prims prepared.
    virtual void CommitResources(HdChangeTracker* tracker) = 0;
};

PXR_NAMESPACE_CLOSE_SCOPE
