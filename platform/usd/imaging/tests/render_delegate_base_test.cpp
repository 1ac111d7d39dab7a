/*
 * Pins down what a render delegate inherits when it overrides little more than the members it
 * must, along with the spelling of a few tokens and the dirty bits of a computation prim. Each
 * test builds its own object and no render index is made, so nothing carries over from one test to
 * the next.
 */
#include "pxr/imaging/hd/aov.h"
#include "pxr/imaging/hd/extComputation.h"
#include "pxr/imaging/hd/renderDelegate.h"
#include "pxr/imaging/hd/tokens.h"

#include <gtest/gtest.h>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// A delegate that answers only what the base cannot, so every query below
// reaches the base's own answer.
class BaseAnswersDelegate final : public HdRenderDelegate {
public:
    const TfTokenVector& GetSupportedRprimTypes() const override { return none; }
    const TfTokenVector& GetSupportedSprimTypes() const override { return none; }
    const TfTokenVector& GetSupportedBprimTypes() const override { return none; }
    HdResourceRegistrySharedPtr GetResourceRegistry() const override { return {}; }
    // Null is enough here and in the other create calls, since these tests never ask the delegate
    // for a prim.
    HdRprim* CreateRprim(const TfToken&, const SdfPath&) override { return nullptr; }
    void DestroyRprim(HdRprim*) override {}
    HdSprim* CreateSprim(const TfToken&, const SdfPath&) override { return nullptr; }
    void DestroySprim(HdSprim*) override {}
    HdBprim* CreateBprim(const TfToken&, const SdfPath&) override { return nullptr; }
    void DestroyBprim(HdBprim*) override {}
    HdInstancer* CreateInstancer(HdSceneDelegate*, const SdfPath&) override { return nullptr; }
    void DestroyInstancer(HdInstancer*) override {}
    void CommitResources(HdChangeTracker*) override {}

    // The base keeps `_PopulateDefaultSettings` protected; this lets a test call it directly.
    void populate(const HdRenderSettingDescriptorList& defaults) { _PopulateDefaultSettings(defaults); }

private:
    TfTokenVector none;
};

TEST(HdRenderDelegateBase, SettingsAreKeptAndOnlyAChangedValueRaisesTheVersion) {
    BaseAnswersDelegate delegate;
    // The checks count from this value, so they don't depend on where the version starts.
    const unsigned int start = delegate.GetRenderSettingsVersion();
    // A key that was never set reads as an empty value, not as an error.
    EXPECT_TRUE(delegate.GetRenderSetting(TfToken("samples")).IsEmpty());
    delegate.SetRenderSetting(TfToken("samples"), VtValue(4));
    EXPECT_EQ(delegate.GetRenderSetting(TfToken("samples")), VtValue(4));
    EXPECT_EQ(delegate.GetRenderSettingsVersion(), start + 1);
    // Setting 4 over 4 leaves the version at start + 1; the 8 below then takes it to start + 2.
    // Code that polls the version would otherwise redo its work for nothing.
    delegate.SetRenderSetting(TfToken("samples"), VtValue(4));
    EXPECT_EQ(delegate.GetRenderSettingsVersion(), start + 1);
    delegate.SetRenderSetting(TfToken("samples"), VtValue(8));
    EXPECT_EQ(delegate.GetRenderSettingsVersion(), start + 2);
}

TEST(HdRenderDelegateBase, DefaultsFillOnlyKeysWithoutAValue) {
    BaseAnswersDelegate delegate;
    delegate.SetRenderSetting(TfToken("kept"), VtValue(1));
    // Each descriptor holds a name, a key and a default. "kept" already has 1, so its default of 2
    // is passed over, while "added" has no value and takes 3.
    delegate.populate({{"Kept", TfToken("kept"), VtValue(2)}, {"Added", TfToken("added"), VtValue(3)}});
    EXPECT_EQ(delegate.GetRenderSetting(TfToken("kept")), VtValue(1));
    EXPECT_EQ(delegate.GetRenderSetting(TfToken("added")), VtValue(3));
}

TEST(HdRenderDelegateBase, QueriesHaveTheBaseAnswers) {
    BaseAnswersDelegate delegate;
    EXPECT_TRUE(delegate.GetRenderSettingDescriptors().empty());
    EXPECT_TRUE(delegate.GetRenderStats().empty());
    EXPECT_FALSE(delegate.IsPauseSupported());
    EXPECT_FALSE(delegate.Pause());
    // The base makes no render pass, yet the next line expects it to make a pass state.
    EXPECT_EQ(delegate.CreateRenderPass(nullptr, HdRprimCollection()), nullptr);
    EXPECT_NE(delegate.CreateRenderPassState(), nullptr);
    EXPECT_EQ(delegate.CreateFallbackSprim(HdPrimTypeTokens->camera), nullptr);
    EXPECT_EQ(delegate.CreateFallbackBprim(HdPrimTypeTokens->renderBuffer), nullptr);
    EXPECT_EQ(delegate.GetMaterialBindingPurpose(), HdTokens->preview);
    EXPECT_TRUE(delegate.GetMaterialNetworkSelector().IsEmpty());
    // An invalid format is how a delegate says it doesn't support an AOV.
    EXPECT_EQ(delegate.GetDefaultAovDescriptor(HdAovTokens->color).format, HdFormatInvalid);
}

// Tokens compare by their text, so a changed spelling would stop matching names that come from
// elsewhere.
TEST(HdRenderDelegateBase, AovAndPurposeTokensHaveHydrasNames) {
    EXPECT_EQ(HdAovTokens->depth.GetString(), "depth");
    EXPECT_EQ(HdAovTokens->primId.GetString(), "primId");
    EXPECT_EQ(HdAovTokens->Neye.GetString(), "Neye");
    EXPECT_EQ(HdTokens->full.GetString(), "full");
}

TEST(HdExtComputationPrim, ASyncTakesEveryDirtyBit) {
    HdExtComputation computation(SdfPath("/comp"));
    HdDirtyBits bits = computation.GetInitialDirtyBitsMask();
    EXPECT_EQ(bits, HdExtComputation::AllDirty);
    // The bits are cleared through the pointer: AllDirty goes in and Clean comes out.
    computation.Sync(nullptr, nullptr, &bits);
    EXPECT_EQ(bits, HdExtComputation::Clean);
}

}  // namespace
