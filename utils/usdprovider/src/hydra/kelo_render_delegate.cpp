/*
 * Adapts HdKeloRenderDelegate to the DrivenRenderDelegate interface, so a driver can hold it
 * without knowing the concrete type. Most setters forward to the wrapped delegate, while the
 * keying flag and layer naming are written straight into its exporter's state. The factory at the
 * end returns the adapter as a uniquely owned pointer.
 */
#include "usdprovider/hydra/driven_render_delegate.h"

#include <hdKelo/delegate/render_delegate.h>
#include <hdKelo/prims/render_pass.h>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// The renderer's delegate under the driver's role; its passes are its own.
class KeloDrivenRenderDelegate final : public DrivenRenderDelegate {
public:
    explicit KeloDrivenRenderDelegate(const HdRenderSettingsMap& settings) : _delegate(settings) {}

    // The reference points at a member, so it must not outlive this object.
    HdRenderDelegate& hydraDelegate() override { return _delegate; }
    void setPathSet(const std::set<SdfPath>& paths) override { _delegate.setPathSet(paths); }
    void setLogCallback(KUtils::ProgressCallback* callback) override { _delegate.setLogCallback(callback); }
    void setResolution(int width, int height) override { _delegate.setResolution(width, height); }
    void setSceneTransform(float scale, const std::array<GfVec3f, 3>& axes) override {
        _delegate.setSceneTransform(scale, axes);
    }
    void setFrameRange(int start, int end) override { _delegate.setFrameRange(start, end); }
    void setKeyingFrames(bool on) override { _delegate.getExporter().sceneState.keyingFrames = on; }
    void setLayerNaming(std::function<std::string(const SdfPath&)> naming) override {
        _delegate.getExporter().layerOf = std::move(naming);
    }
    void setAovBindings(HdRenderPass& pass, const HdRenderPassAovBindingVector& bindings) override {
        // The interface accepts any HdRenderPass; one that is not an HdKeloRenderPass fails the
        // cast and its bindings are ignored.
        if (auto* own = dynamic_cast<HdKeloRenderPass*>(&pass)) own->exportRenderChannels(bindings);
    }

private:
    HdKeloRenderDelegate _delegate;
};

}  // namespace

std::unique_ptr<DrivenRenderDelegate> makeKeloRenderDelegate(const HdRenderSettingsMap& settings) {
    return std::make_unique<KeloDrivenRenderDelegate>(settings);
}
