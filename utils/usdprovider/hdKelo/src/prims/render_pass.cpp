/*
 * A render pass that draws nothing and reports itself converged, so there is no progress to wait
 * for.
 */
#include "hdKelo/prims/render_pass.h"

PXR_NAMESPACE_USING_DIRECTIVE

HdKeloRenderPass::~HdKeloRenderPass() = default;

bool HdKeloRenderPass::IsConverged() const { return true; }

void HdKeloRenderPass::_Execute(const HdRenderPassStateSharedPtr&, const TfTokenVector&) {}

void HdKeloRenderPass::_MarkCollectionDirty() {}

void HdKeloRenderPass::_Sync() {}
