/*
 * Creates a channel plug-in for each AOV binding whose render variable needs one; without an
 * exporter it does nothing.
 */
#include "hdKelo/prims/render_pass.h"
#include "hdKelo/settings/render_var.h"

PXR_NAMESPACE_USING_DIRECTIVE

void HdKeloRenderPass::exportRenderChannels(HdRenderPassAovBindingVector bindings) {
    if (!exporter) return;
    for (const HdRenderPassAovBinding& binding : bindings) {
        const HdKeloRenderVar variable(binding);
        if (variable.needsPlugin(*exporter)) variable.createPlugin(*exporter);
    }
}
