// The delegate's render buffer for AOV bprims. The renderer writes its
// images to its own outputs, so the buffer holds no memory: it reports no
// size and no format, and mapping it gives null.
#pragma once

#include "pxr/imaging/hd/renderBuffer.h"

class HdKeloRenderBuffer final : public PXR_NS::HdRenderBuffer {
public:
    explicit HdKeloRenderBuffer(const PXR_NS::SdfPath& id) : HdRenderBuffer(id) {}
    ~HdKeloRenderBuffer() override;

    // Takes nothing from the buffer description.
    void Sync(PXR_NS::HdSceneDelegate* sceneDelegate, PXR_NS::HdRenderParam* renderParam,
              PXR_NS::HdDirtyBits* dirtyBits) override;
    void Finalize(PXR_NS::HdRenderParam* renderParam) override;
    PXR_NS::HdDirtyBits GetInitialDirtyBitsMask() const override;
    // Answers true and allocates nothing.
    bool Allocate(const PXR_NS::GfVec3i& dimensions, PXR_NS::HdFormat format, bool multiSampled) override;
    unsigned int GetWidth() const override;
    unsigned int GetHeight() const override;
    unsigned int GetDepth() const override;
    PXR_NS::HdFormat GetFormat() const override;
    bool IsMultiSampled() const override;
    void* Map() override;
    void Unmap() override;
    bool IsMapped() const override;
    void Resolve() override;
    bool IsConverged() const override;
    PXR_NS::VtValue GetResource(bool multiSampled) const override;

protected:
    void _Deallocate() override;
};
