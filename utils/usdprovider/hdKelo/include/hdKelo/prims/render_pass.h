// The delegate's render pass. Images leave through the renderer's own
// outputs, not through Hydra, so the pass only satisfies Hydra's interface.
#pragma once

#include "pxr/imaging/hd/aov.h"
#include "pxr/imaging/hd/renderPass.h"

class HdKeloExporter;

class HdKeloRenderPass final : public PXR_NS::HdRenderPass {
public:
    HdKeloRenderPass(PXR_NS::HdRenderIndex* index, const PXR_NS::HdRprimCollection& collection)
        : HdRenderPass(index, collection) {}
    ~HdKeloRenderPass() override;

    bool IsConverged() const override;

    // Makes the render-channel plug-in of every binding that needs one; the
    // sync task calls it after the pass has synchronised.
    void exportRenderChannels(PXR_NS::HdRenderPassAovBindingVector bindings);

    // Set by the delegate when it makes the pass.
    HdKeloExporter* exporter = nullptr;

protected:
    void _Execute(const PXR_NS::HdRenderPassStateSharedPtr& renderPassState,
                  const PXR_NS::TfTokenVector& renderTags) override;
    void _MarkCollectionDirty() override;
    void _Sync() override;
};
