/*
 * Checks that the token sets keep their published keys, order and sharing, and that a TokenSetSlot
 * raced by sixteen threads settles on one set. The first tests read the library's sets through
 * their accessors and compare the size, both ends and a few inner positions of allTokens, so an
 * added or dropped member shows up. The last test races a slot of its own that holds a counting
 * type.
 */
#include "hdKelo/token_set.h"
#include "hdKelo/tokens.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

struct SetShape {
    const char* name;
    // A reference, not a copy: a row stays usable because the accessor's set outlives the table.
    const std::vector<TfToken>& tokens;
    std::size_t count;
    const char* first;
    const char* last;
};

TEST(HdKeloTokens, EverySetListsItsTokensInMemberOrder) {
    const SetShape sets[] = {
        {"render settings", HdKeloRenderSettingTokens().allTokens, 35, "volumeRaymarchingStepSize",
         "karma:global:background_iprfilter"},
        {"primvars", HdKeloPrimvarTokens().allTokens, 11, "creaseweight", "kelo:face_mtlIDs"},
        {"object properties", HdKeloObjPropertiesTokens().allTokens, 10, "kelo:ObjProperties_objectID",
         "kelo:lpe_label"},
        {"toon", HdKeloToonTokens().allTokens, 21, "kelo:Toon_on", "kelo:Toon_distortion_tex"},
        {"prim types", HdKeloPrimTypeTokens().allTokens, 5, "KeloUsd", "KeloGeomHair"},
        {"light types", HdKeloLightTypeTokens().allTokens, 9, "KeloLightRectangle", "KeloSunLight"},
        {"camera dof", HdKeloCameraDofTokens().allTokens, 10, "SettingsCameraDof", "kelo:SettingsCameraDof_subdivs"},
        {"setting keys", HdKeloSettingKeyTokens().allTokens, 46, "kelo:render_device", "kelo:post_translate_script"},
        {"delegate", HdKeloDelegateTokens().allTokens, 6, "kelo:renderer_ptr", "kelo"},
        {"frame buffer", HdKeloFrameBufferTokens().allTokens, 6, "kelo:kfb:settings_dir", "kelo:kfb:show_kfb"},
        {"karma object", HdKeloKarmaObjectTokens().allTokens, 2, "karma:object:holdoutmode", "karma:object:vblur"},
        {"primvar names", primvarNameTokens().allTokens, 7, "st", "displayOpacity"},
        {"visibility primvars", visibilityPrimvarTokens().allTokens, 13, "kelo_camera_visibility", "kelo_caust_mult"},
        {"render stats", renderStatsAttributeTokens().allTokens, 13, "kelo:MtlRenderStats_camera_visibility",
         "kelo:VolumeRenderStats_caust_mult"},
        {"renderer attributes", rendererAttributeNameTokens().allTokens, 5, "Kelo_SSS_SurfaceID",
         "KELO_EXPORT_NODE_NAME"},
    };
    for (const SetShape& set : sets) {
        SCOPED_TRACE(set.name);
        // Must be an ASSERT and come first: it leaves the test before front() and back() could
        // touch an empty list, at the price of skipping the remaining sets.
        ASSERT_EQ(set.tokens.size(), set.count);
        EXPECT_EQ(set.tokens.front().GetString(), set.first);
        EXPECT_EQ(set.tokens.back().GetString(), set.last);
    }
}

TEST(HdKeloTokens, MembersMatchTheirPositionInTheList) {
    const auto& keys = HdKeloSettingKeyTokens();
    // Positions count from zero, so this pins the 27th of 46 keys; a member moved across it fails
    // here even when size and ends still match.
    EXPECT_EQ(keys.allTokens[26], keys.SettingsCameraDof_on);
    EXPECT_EQ(keys.allTokens[42], keys.unpack_instancers);
    // A key can't be derived from its member name: here the first underscore stands for a colon
    // and the others stay underscores.
    EXPECT_EQ(keys.geom_ignore_subdivision_scheme.GetString(), "kelo:geom:ignore_subdivision_scheme");
    const auto& settings = HdKeloRenderSettingTokens();
    EXPECT_EQ(settings.allTokens[22], settings.houdiniFps);
    EXPECT_EQ(settings.houdiniFps.GetString(), "houdini:fps");
    EXPECT_EQ(HdKeloPrimvarTokens().displaceCurvesDir.GetString(), "kelo_displace_curves_dir");
}

TEST(HdKeloTokens, SharedKeyIsOneTokenInBothSets) {
    const TfToken& fromKeys = HdKeloSettingKeyTokens().SettingsCameraDof_on;
    const TfToken& fromDof = HdKeloCameraDofTokens().on;
    EXPECT_EQ(fromKeys, fromDof);
    // On two char pointers EXPECT_EQ compares addresses, so equal characters stored twice would
    // fail.
    EXPECT_EQ(fromKeys.GetText(), fromDof.GetText());  // one interned text, not two equal ones
}

TEST(HdKeloTokens, AccessorAnswersThePublishedSetEveryTime) {
    EXPECT_EQ(&HdKeloToonTokens(), &HdKeloToonTokens());
}

// Counts the sets built and freed, to see the losers of a race freed.
struct CountedSet {
    static inline std::atomic<int> built{0};
    static inline std::atomic<int> freed{0};
    CountedSet() { built.fetch_add(1); }
    ~CountedSet() { freed.fetch_add(1); }
    // A copy would raise freed without having raised built and upset the difference the test
    // relies on.
    CountedSet(const CountedSet&) = delete;
    CountedSet& operator=(const CountedSet&) = delete;
    TfToken token{"kelo:concurrencyProbe"};
};

TEST(HdKeloTokenSetConcurrency, SixteenFirstTouchesShareOneSetAndFreeTheRest) {
    HdKelo::TokenSetSlot<CountedSet> slot;
    constexpr int threadCount = 16;
    std::vector<const CountedSet*> seen(threadCount, nullptr);
    // Holds the threads until all sixteen have arrived, so that their first get() calls overlap.
    std::barrier start(threadCount);
    {
        // A jthread joins in its destructor, so the end of this block waits for the threads before
        // seen is read.
        std::vector<std::jthread> threads;
        for (int i = 0; i < threadCount; ++i)
            threads.emplace_back([&, i] {
                start.arrive_and_wait();
                // Needs no lock: each thread writes its own element of a vector sized beforehand.
                seen[i] = &slot.get();
            });
    }
    for (const CountedSet* set : seen) EXPECT_EQ(set, seen.front());
    EXPECT_GE(CountedSet::built.load(), 1);
    // The number built depends on timing, but the losers must be gone: 5 built means 4 freed.
    EXPECT_EQ(CountedSet::built.load() - CountedSet::freed.load(), 1);
    EXPECT_EQ(seen.front()->token.GetString(), "kelo:concurrencyProbe");
    // Must stay last: it ends the token's life and raises freed.
    delete seen.front();  // this slot is the test's own, not the library's
}

}  // namespace
