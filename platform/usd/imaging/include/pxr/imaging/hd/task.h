// A unit of work of a frame: prepared once the prims are synced, executed
// after the render delegate committed their resources.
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

// Values the tasks of one execution share, by key.
using HdTaskContext = std::unordered_map<TfToken, VtValue, TfToken::HashFunctor>;

class HD_API HdTask {
public:
    explicit HdTask(const SdfPath& id) : _id(id) {}
    virtual ~HdTask();
    HdTask(const HdTask&) = delete;
    HdTask& operator=(const HdTask&) = delete;

    const SdfPath& GetId() const { return _id; }

    virtual void Prepare(HdTaskContext* ctx, HdRenderIndex* renderIndex) = 0;
    virtual void Execute(HdTaskContext* ctx) = 0;

private:
    SdfPath _id;
};
using HdTaskSharedPtr = std::shared_ptr<HdTask>;
using HdTaskSharedPtrVector = std::vector<HdTaskSharedPtr>;

PXR_NAMESPACE_CLOSE_SCOPE
