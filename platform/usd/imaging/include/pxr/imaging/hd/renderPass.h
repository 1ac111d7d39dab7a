// A render pass: draws one rprim collection of a render index. Sync and
// Execute are the task's entry points; the renderer's pass fills in the
// protected hooks.
#pragma once

#include "pxr/base/tf/token.h"
#include "pxr/imaging/hd/renderPassState.h"
#include "pxr/imaging/hd/rprimCollection.h"

#include <memory>

PXR_NAMESPACE_OPEN_SCOPE

class HdRenderIndex;

class HD_API HdRenderPass {
public:
    HdRenderPass(HdRenderIndex* index, const HdRprimCollection& collection)
        : _renderIndex(index), _collection(collection) {}
    virtual ~HdRenderPass();
    HdRenderPass(const HdRenderPass&) = delete;
    HdRenderPass& operator=(const HdRenderPass&) = delete;

    const HdRprimCollection& GetRprimCollection() const { return _collection; }
    HdRenderIndex* GetRenderIndex() const { return _renderIndex; }

    // Replacing the collection with a different one marks it dirty.
    void SetRprimCollection(const HdRprimCollection& collection);

    void Sync() { _Sync(); }
    void Execute(const HdRenderPassStateSharedPtr& renderPassState, const TfTokenVector& renderTags) {
        _Execute(renderPassState, renderTags);
    }

    virtual bool IsConverged() const { return true; }

protected:
    virtual void _Execute(const HdRenderPassStateSharedPtr& renderPassState, const TfTokenVector& renderTags) = 0;
    virtual void _MarkCollectionDirty() = 0;
    virtual void _Sync() = 0;

private:
    HdRenderIndex* _renderIndex;
    HdRprimCollection _collection;
};
using HdRenderPassSharedPtr = std::shared_ptr<HdRenderPass>;

PXR_NAMESPACE_CLOSE_SCOPE
