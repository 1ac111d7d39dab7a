/*
 * Pins down how geometry content is hashed and when mesh light settings count as changed. Expected
 * hashes are rebuilt by hand: each element or sample is hashed to a 64-bit word, then the array of
 * words is hashed again. Empty lists hash to zero, but a record made of empty lists does not.
 */
#include "hdKelo/geometry/content_hashes.h"

#include "hdKelo/prims/prim_export_settings.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace {

// Allocates to the exact size and then fills by index, so the hashed byte count is 12 per vector.
Kelo::KUtils::VectorRefList hashedVectors(std::initializer_list<KUtils::Vector> values) {
    Kelo::KUtils::VectorRefList list;
    list.allocate(static_cast<std::int32_t>(values.size()));
    std::int32_t i = 0;
    for (const KUtils::Vector& v : values) list[i++] = v;
    return list;
}

// The expected hash of an empty record: one zero word for each field that goes into the hash.
std::uint64_t hashOfZeroWords(std::size_t count) {
    const std::vector<std::uint64_t> zeros(count, 0);
    return hashBytes(zeros.data(), zeros.size() * sizeof(std::uint64_t));
}

TEST(ContentHashes, SampleListsHashTheirSamplesInOrder) {
    EXPECT_EQ(hashVectorSamples({}), 0u);
    const auto a = hashedVectors({{1, 2, 3}});
    const auto b = hashedVectors({{4, 5, 6}, {7, 8, 9}});
    // One vector is 12 bytes and two are 24. The empty sample in the middle adds a zero word, so
    // it still holds its place in the sequence.
    const std::array<std::uint64_t, 3> words{hashBytes(a.data(), 12), 0, hashBytes(b.data(), 24)};
    EXPECT_EQ(hashVectorSamples({a, {}, b}), hashBytes(words.data(), sizeof(words)));
    EXPECT_NE(hashVectorSamples({a, b}), hashVectorSamples({b, a}));
}

TEST(ContentHashes, TriplesKeepTheLowHalfOfEachElementsHash) {
    // The normals differ between the triangles but do not enter the expected hash, which covers
    // just the 12 bytes of v.
    struct HashedTriangle {
        std::int32_t v[3];
        float normal[3];
    };
    const std::vector<HashedTriangle> triangles{{{0, 1, 2}, {9, 9, 9}}, {{2, 1, 3}, {0, 0, 1}}};
    const std::int32_t first[3] = {0, 1, 2};
    const std::int32_t second[3] = {2, 1, 3};
    // The cast drops the upper 32 bits, and the result is widened again, so each element still
    // fills a 64-bit word.
    const std::array<std::uint64_t, 2> words{static_cast<std::uint32_t>(hashBytes(first, 12)),
                                             static_cast<std::uint32_t>(hashBytes(second, 12))};
    EXPECT_EQ(hashTriples(triangles), hashBytes(words.data(), sizeof(words)));
    EXPECT_EQ(hashTriples(std::vector<HashedTriangle>{}), 0u);
}

TEST(ContentHashes, AnEmptyRecordHashesItsZeroWordsNotToZero) {
    EXPECT_EQ(HdKeloPointsData{}.contentHash(), hashOfZeroWords(4));
    EXPECT_NE(HdKeloPointsData{}.contentHash(), 0u);
    EXPECT_EQ(HdKeloCurvesData{}.contentHash(), hashOfZeroWords(7));
    HdKeloPointsData moved;
    // Even a point at the origin must change the hash, because the sample now hashes to something
    // other than the zero word of an empty list.
    moved.positions.push_back(hashedVectors({{0, 0, 0}}));
    EXPECT_NE(moved.contentHash(), HdKeloPointsData{}.contentHash());
}

TEST(ContentHashes, CurvesChannelsCountWhateverTheirOrder) {
    HdKeloCurvesData forward;
    forward.mapChannels.push_back({hashedVectors({{0, 0, 0}}), {}, "uv"});
    forward.mapChannels.push_back({hashedVectors({{1, 1, 1}}), {}, "Cd"});
    HdKeloCurvesData backward;
    // The same two channels in reverse order. Equal hashes mean the channel words are combined
    // independently of order, unlike position samples.
    backward.mapChannels = {forward.mapChannels[1], forward.mapChannels[0]};
    EXPECT_EQ(forward.contentHash(), backward.contentHash());
    backward.mapChannels[0].name = "other";
    EXPECT_NE(forward.contentHash(), backward.contentHash());
}

TEST(ContentHashes, MeshLightSettingsDifferByValueOrAnyTexture) {
    const HdKeloPrimExportSettings stored;
    HdKeloPrimExportSettings fresh;
    EXPECT_FALSE(meshLightSettingsDiffer(fresh, stored));
    // A change of 5e-7 stays within the tolerance and must not count as a difference.
    fresh.colorMultiplier += 5e-7f;
    EXPECT_FALSE(meshLightSettingsDiffer(fresh, stored));
    fresh.lightColor.g = 0.5f;
    EXPECT_TRUE(meshLightSettingsDiffer(fresh, stored));
    HdKeloPrimExportSettings textured;
    int texture = 0;
    // Any non-null handle will do here, since what matters is whether a texture is set.
    textured.lightColorTexture.handle = reinterpret_cast<::Plugin*>(&texture);
    // Compared with itself, and still reported as different: a set texture forces an update even
    // when all values match.
    EXPECT_TRUE(meshLightSettingsDiffer(textured, textured));
    HdKeloPrimExportSettings labelled;
    labelled.lightLpeLabel = "key";
    EXPECT_TRUE(meshLightSettingsDiffer(labelled, stored));
}

}  // namespace
