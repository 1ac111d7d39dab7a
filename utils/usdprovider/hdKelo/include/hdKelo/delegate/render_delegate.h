// The Hydra way into the renderer: the delegate declares which prim types
// exist and which classes make them, owns the exporter every prim writes its
// plug-ins through (the render param), answers Hydra's queries and turns
// render settings into the renderer's settings plug-ins. It renders nothing
// inside Hydra: the renderer behind the exporter does.
#pragma once

#include "hdKelo/exporter/exporter.h"
#include "hdKelo/materials/shader_network_translation.h"

#include "pxr/base/gf/vec3f.h"
#include "pxr/imaging/hd/renderDelegate.h"

#include <array>
#include <set>
#include <string>

class HdKeloRenderDelegate final : public PXR_NS::HdRenderDelegate {
public:
    // Flags of `setRenderSetting`: applied while the delegate is being
    // built, and without a trace of the value.
    static constexpr int kSettingAtConstruction = 1;
    static constexpr int kSettingQuiet = 2;

    // The map carries the renderer ("kelo:renderer_ptr", a shared pointer to
    // the facade, which the caller keeps alive) and the settings to start
    // with. Without a renderer the delegate makes no prims and takes no setting.
    explicit HdKeloRenderDelegate(const PXR_NS::HdRenderSettingsMap& settings);
    ~HdKeloRenderDelegate() override;

    const PXR_NS::TfTokenVector& GetSupportedRprimTypes() const override;
    const PXR_NS::TfTokenVector& GetSupportedSprimTypes() const override;
    const PXR_NS::TfTokenVector& GetSupportedBprimTypes() const override;
    PXR_NS::HdRenderParam* GetRenderParam() const override;
    PXR_NS::HdResourceRegistrySharedPtr GetResourceRegistry() const override;

    void SetRenderSetting(const PXR_NS::TfToken& key, const PXR_NS::VtValue& value) override;
    PXR_NS::VtValue GetRenderSetting(const PXR_NS::TfToken& key) const override;
    PXR_NS::HdRenderSettingDescriptorList GetRenderSettingDescriptors() const override { return settingDescriptors; }
    unsigned int GetRenderSettingsVersion() const override { return 1; }
    PXR_NS::VtDictionary GetRenderStats() const override { return {}; }
    bool IsPauseSupported() const override { return true; }
    bool Pause() override { return true; }
    bool Resume() override { return true; }

    PXR_NS::HdRenderPassSharedPtr CreateRenderPass(PXR_NS::HdRenderIndex* index,
                                                   const PXR_NS::HdRprimCollection& collection) override;
    PXR_NS::HdRenderPassStateSharedPtr CreateRenderPassState() const override;
    PXR_NS::HdInstancer* CreateInstancer(PXR_NS::HdSceneDelegate* delegate, const PXR_NS::SdfPath& id) override;
    void DestroyInstancer(PXR_NS::HdInstancer* instancer) override;
    PXR_NS::HdRprim* CreateRprim(const PXR_NS::TfToken& typeId, const PXR_NS::SdfPath& rprimId) override;
    void DestroyRprim(PXR_NS::HdRprim* rprim) override;
    PXR_NS::HdSprim* CreateSprim(const PXR_NS::TfToken& typeId, const PXR_NS::SdfPath& sprimId) override;
    PXR_NS::HdSprim* CreateFallbackSprim(const PXR_NS::TfToken& typeId) override;
    void DestroySprim(PXR_NS::HdSprim* sprim) override;
    PXR_NS::HdBprim* CreateBprim(const PXR_NS::TfToken& typeId, const PXR_NS::SdfPath& bprimId) override;
    PXR_NS::HdBprim* CreateFallbackBprim(const PXR_NS::TfToken&) override { return nullptr; }
    void DestroyBprim(PXR_NS::HdBprim* bprim) override;
    // Runs the exporter's queued post-sync work, then empties its per-sync records.
    void CommitResources(PXR_NS::HdChangeTracker* tracker) override;

    PXR_NS::TfToken GetMaterialBindingPurpose() const override;
    PXR_NS::TfToken GetMaterialNetworkSelector() const override;
    PXR_NS::TfTokenVector GetMaterialRenderContexts() const override;
    PXR_NS::HdAovDescriptor GetDefaultAovDescriptor(const PXR_NS::TfToken& name) const override;

    // Set-up by the driver, after construction.
    // The host's log callback (not owned); nothing is printed through it before.
    void setLogCallback(KUtils::ProgressCallback* callback);
    void setPathSet(const std::set<PXR_NS::SdfPath>& paths);
    // Kept and handed to the renderer's image size.
    void setResolution(int width, int height);
    // Off for the identity; else the rotation rows scaled.
    void setSceneTransform(float scale, const std::array<PXR_NS::GfVec3f, 3>& rotation);
    // The output's frames: [start] for one frame, else [[start, end]].
    void setFrameRange(int start, int end);

    // Applies a setting the renderer takes; false when it does not (the
    // caller keeps it then).
    bool setRenderSetting(const PXR_NS::TfToken& key, const PXR_NS::VtValue& value, int flags);

    HdKeloExporter& getExporter() { return exporter; }
    bool hasRenderer() const { return renderer != nullptr; }

private:
    void initSharedResources();
    // Defaults, fixed and production values, the colour space, the data
    // window and the construction map, in this order.
    void applyInitialSettings(const PXR_NS::HdRenderSettingsMap& settings);

    // Read at each use by the exporter, so it sees the renderer once set.
    Kelo::KeloRenderer* renderer = nullptr;
    mutable HdKeloExporter exporter{&renderer};
    PXR_NS::HdRenderSettingDescriptorList settingDescriptors;
    // How material sprims translate their networks.
    HdKeloShaderNetworkTranslation materialTranslation;
};
