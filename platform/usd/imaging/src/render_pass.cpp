/*
 * Supplies defaults for render passes, pass states and render buffers.
 */
#include "pxr/imaging/hd/renderBuffer.h"
#include "pxr/imaging/hd/renderPass.h"
#include "pxr/imaging/hd/renderPassState.h"

PXR_NAMESPACE_OPEN_SCOPE

HdRenderPassState::~HdRenderPassState() = default;

HdRenderPass::~HdRenderPass() = default;

void HdRenderPass::SetRprimCollection(const HdRprimCollection& collection) {
    // An equal collection returns early, so _MarkCollectionDirty runs only on a real change, once
    // the new value is stored.
    if (collection == _collection) return;
    _collection = collection;
    _MarkCollectionDirty();
}

HdRenderBuffer::~HdRenderBuffer() = default;

VtValue HdRenderBuffer::GetResource(bool) const { return {}; }

PXR_NAMESPACE_CLOSE_SCOPE
