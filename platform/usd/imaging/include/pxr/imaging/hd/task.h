// A unit of work of a frame: synced with its scene delegate before the
// rprims, prepared once the prims are synced, executed after the render
// delegate committed their resources.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/base/vt/value.h"
#include "pxr/imaging/hd/types.h"
#include "pxr/usd/sdf/path.h"

#include <memory>
#include <unordered_map>
#include <vector>

PXR_NAMESPACE_OPEN_SCOPE

class HdRenderIndex;
class HdSceneDelegate;

// Values the tasks of one execution share, by key.
using HdTaskContext = std::unordered_map<TfToken, VtValue, TfToken::HashFunctor>;

class HD_API HdTask {
public:
    explicit HdTask(const SdfPath& id) : _id(id) {}
    virtual ~HdTask();
    HdTask(const HdTask&) = delete;
    HdTask& operator=(const HdTask&) = delete;

    const SdfPath& GetId() const { return _id; }

    // Reads what changed of the task's parameters (`dirtyBits`, the change
    // tracker's task bits) from its scene delegate; leaves set what stays dirty.
    virtual void Sync(HdSceneDelegate* delegate, HdTaskContext* ctx, HdDirtyBits* dirtyBits) = 0;
    virtual void Prepare(HdTaskContext* ctx, HdRenderIndex* renderIndex) = 0;
    virtual void Execute(HdTaskContext* ctx) = 0;

    // The render tags of the prims the task needs synced; none by default.
    virtual const TfTokenVector& GetRenderTags() const;
    // The bits a newly inserted task starts with: every bit.
    virtual HdDirtyBits GetInitialDirtyBitsMask() const;

private:
    SdfPath _id;
};
using HdTaskSharedPtr = std::shared_ptr<HdTask>;
using HdTaskSharedPtrVector = std::vector<HdTaskSharedPtr>;

PXR_NAMESPACE_CLOSE_SCOPE
