// Places copies of prototype prims. An instancer may itself be instanced by
// a parent instancer; prims sync the whole chain above them before reading it.
#pragma once

#include "pxr/imaging/hd/types.h"
#include "pxr/usd/sdf/path.h"

#include <mutex>

PXR_NAMESPACE_OPEN_SCOPE

class HdRenderIndex;
class HdRenderParam;
class HdSceneDelegate;

class HD_API HdInstancer {
public:
    HdInstancer(HdSceneDelegate* delegate, const SdfPath& id) : _delegate(delegate), _id(id) {}
    virtual ~HdInstancer();
    HdInstancer(const HdInstancer&) = delete;
    HdInstancer& operator=(const HdInstancer&) = delete;

    const SdfPath& GetId() const { return _id; }
    const SdfPath& GetParentId() const { return _parentId; }
    HdSceneDelegate* GetDelegate() const { return _delegate; }

    virtual void Sync(HdSceneDelegate* delegate, HdRenderParam* renderParam, HdDirtyBits* dirtyBits);
    virtual HdDirtyBits GetInitialDirtyBitsMask() const;
    virtual void Finalize(HdRenderParam* renderParam);

    // Syncs each dirty instancer from `instancerId` up to the root once,
    // however many prims of the chain ask at the same time.
    static void _SyncInstancerAndParents(HdRenderIndex& renderIndex, const SdfPath& instancerId);

protected:
    // Re-reads the parent instancer's id when DirtyInstancer is set.
    void _UpdateInstancer(HdSceneDelegate* delegate, HdDirtyBits* dirtyBits);

private:
    HdSceneDelegate* _delegate;
    SdfPath _id;
    SdfPath _parentId;
    std::mutex _instanceLock;
};

PXR_NAMESPACE_CLOSE_SCOPE
