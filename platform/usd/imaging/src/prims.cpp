#include "pxr/imaging/hd/bprim.h"
#include "pxr/imaging/hd/renderDelegate.h"
#include "pxr/imaging/hd/renderIndex.h"
#include "pxr/imaging/hd/renderParam.h"
#include "pxr/imaging/hd/resourceRegistry.h"
#include "pxr/imaging/hd/rprim.h"
#include "pxr/imaging/hd/instancer.h"
#include "pxr/imaging/hd/material.h"
#include "pxr/imaging/hd/sceneDelegate.h"
#include "pxr/imaging/hd/sprim.h"
#include "pxr/imaging/hd/task.h"

PXR_NAMESPACE_OPEN_SCOPE

HdRenderParam::~HdRenderParam() = default;
HdResourceRegistry::~HdResourceRegistry() = default;
HdTask::~HdTask() = default;
HdRenderDelegate::~HdRenderDelegate() = default;

HdRprim::~HdRprim() = default;
void HdRprim::Finalize(HdRenderParam*) {}

void HdRprim::_UpdateInstancer(HdSceneDelegate* delegate, HdDirtyBits* dirtyBits) {
    if (HdChangeTracker::IsInstancerDirty(*dirtyBits, _id)) _instancerId = delegate->GetInstancerId(_id);
    if (!_instancerId.IsEmpty()) HdInstancer::_SyncInstancerAndParents(delegate->GetRenderIndex(), _instancerId);
}

HdSprim::~HdSprim() = default;
void HdSprim::Finalize(HdRenderParam*) {}

HdMaterial::~HdMaterial() = default;

HdBprim::~HdBprim() = default;
void HdBprim::Finalize(HdRenderParam*) {}

HdInstancer::~HdInstancer() = default;
void HdInstancer::Finalize(HdRenderParam*) {}

void HdInstancer::Sync(HdSceneDelegate* delegate, HdRenderParam*, HdDirtyBits* dirtyBits) {
    _UpdateInstancer(delegate, dirtyBits);
}

HdDirtyBits HdInstancer::GetInitialDirtyBitsMask() const {
    return HdChangeTracker::DirtyTransform | HdChangeTracker::DirtyPrimvar | HdChangeTracker::DirtyInstanceIndex |
           HdChangeTracker::DirtyInstancer;
}

void HdInstancer::_UpdateInstancer(HdSceneDelegate* delegate, HdDirtyBits* dirtyBits) {
    if (HdChangeTracker::IsInstancerDirty(*dirtyBits, _id)) _parentId = delegate->GetInstancerId(_id);
}

void HdInstancer::_SyncInstancerAndParents(HdRenderIndex& renderIndex, const SdfPath& instancerId) {
    HdRenderParam* const renderParam = renderIndex.GetRenderDelegate()->GetRenderParam();
    SdfPath id = instancerId;
    while (!id.IsEmpty()) {
        HdInstancer* const instancer = renderIndex.GetInstancer(id);
        if (!instancer) {
            TF_CODING_ERROR("Instancer %s does not exist", id.GetText());
            return;
        }
        {
            // The lock makes one of the prims sharing this level sync it;
            // the others find it clean.
            std::lock_guard lock(instancer->_instanceLock);
            HdChangeTracker& tracker = renderIndex.GetChangeTracker();
            HdDirtyBits bits = tracker.GetInstancerDirtyBits(id);
            if (!HdChangeTracker::IsClean(bits)) {
                instancer->Sync(instancer->GetDelegate(), renderParam, &bits);
                tracker.MarkInstancerClean(id);
            }
        }
        id = instancer->GetParentId();
    }
}

PXR_NAMESPACE_CLOSE_SCOPE
