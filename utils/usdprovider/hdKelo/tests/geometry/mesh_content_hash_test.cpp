/*
 * Checks which parts of a mesh record feed its content hash and how long the result is kept. Most
 * tests start from one filled record and change a single part, so a hash that overlooks the part
 * is caught. The result stays in contentKey, which means that a record changed after hashing goes
 * on giving its old hash until the key is set back to 0.
 */
#include "hdKelo/geometry/content_hashes.h"
#include "hdKelo/geometry/mesh_data.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <set>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// The element type is what the list's operator[] returns, without its reference, so nested braces
// convert to the list's own vector type. The list must be allocated first because the entries are
// assigned by index.
template <class List>
List meshHashList(std::initializer_list<typename std::decay_t<decltype(std::declval<List>()[0])>> values) {
    List list;
    list.allocate(static_cast<std::int32_t>(values.size()));
    std::int32_t i = 0;
    for (const auto& value : values) list[i++] = value;
    return list;
}

// A record with something in every part the hash reads.
HdKeloMeshData filledMeshRecord() {
    HdKeloMeshData mesh;
    ListSample points;
    points.list = meshHashList<Kelo::KUtils::VectorRefList>({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    mesh.pointSamples = {points};
    mesh.faces = meshHashList<Kelo::KUtils::IntRefList>({0, 1, 2});
    mesh.edgeVisibility = meshHashList<Kelo::KUtils::IntRefList>({7});
    HdKeloMapChannel& uv = mesh.channels["uv"];
    uv.values = meshHashList<Kelo::KUtils::VectorRefList>({{0, 0, 0}, {1, 1, 0}});
    uv.faces = meshHashList<Kelo::KUtils::IntRefList>({0, 1, 1});
    // Set by hand: assigning the values does not update it, and the tests below vary a channel's
    // values through this number alone.
    uv.valueHash = 11;
    mesh.stringChannels["label"].valueHash = 12;
    mesh.stringChannels["label"].channel.indices = meshHashList<Kelo::KUtils::IntRefList>({0});
    mesh.scheme = TfToken("catmullClark");
    return mesh;
}

// Ten 64-bit words make 10 * 8 = 80 bytes. The result is not 0, the value that marks a key as not
// yet computed.
TEST(MeshContentHash, AnEmptyRecordHashesEightyZeroBytesNotZero) {
    HdKeloMeshData empty;
    const std::array<std::uint64_t, 10> zeros{};
    EXPECT_EQ(empty.contentHash(), hashBytes(zeros.data(), sizeof(zeros)));
    EXPECT_NE(empty.contentHash(), 0u);
    EXPECT_EQ(empty.contentKey, empty.contentHash());
}

TEST(MeshContentHash, LeavingTheMapsOutEqualsEmptyMaps) {
    HdKeloMeshData withMaps = filledMeshRecord();
    HdKeloMeshData emptied = filledMeshRecord();
    emptied.channels.clear();
    emptied.stringChannels.clear();
    EXPECT_EQ(withMaps.contentHash(false), emptied.contentHash());
    // A key kept from the call above would make the next one repeat the hash without maps.
    withMaps.contentKey = 0;
    EXPECT_NE(withMaps.contentHash(), emptied.contentHash());
}

// Two channels that swap their values make another mesh.
TEST(MeshContentHash, ChannelsThatSwapTheirValuesHashApart) {
    // Both records hold the names uv and map1 and the value hashes 11 and 21, only paired the
    // other way round. A plain sum of the value hashes would be 32 for both, so each must be tied
    // to its name.
    HdKeloMeshData first = filledMeshRecord();
    first.channels["map1"] = first.channels["uv"];
    first.channels["map1"].valueHash = 21;
    HdKeloMeshData second = filledMeshRecord();
    second.channels["map1"] = second.channels["uv"];
    second.channels["uv"].valueHash = 21;
    second.channels["map1"].valueHash = 11;
    EXPECT_NE(first.contentHash(), second.contentHash());
}

TEST(MeshContentHash, EveryPartCountsAndTheKeyIsKeptUntilReset) {
    // Each entry changes one thing and leaves the rest as filled. For the channel name, the same
    // channel moves to another key.
    const std::pair<const char*, std::function<void(HdKeloMeshData&)>> changes[] = {
        {"points", [](HdKeloMeshData& m) { m.pointSamples[0].list[1].x = 2; }},
        {"velocities", [](HdKeloMeshData& m) { m.velocitySamples = m.pointSamples; }},
        {"raw velocities", [](HdKeloMeshData& m) { m.velocityValues = {{1, 0, 0}}; }},
        {"faces", [](HdKeloMeshData& m) { m.faces[2] = 1; }},
        {"material ids", [](HdKeloMeshData& m) { m.faceMaterialIds = meshHashList<Kelo::KUtils::IntRefList>({1}); }},
        {"edge visibility", [](HdKeloMeshData& m) { m.edgeVisibility[0] = 3; }},
        {"face normals", [](HdKeloMeshData& m) { m.faceNormals = meshHashList<Kelo::KUtils::IntRefList>({0, 0, 0}); }},
        {"channel value", [](HdKeloMeshData& m) { m.channels["uv"].valueHash = 13; }},
        {"channel faces", [](HdKeloMeshData& m) { m.channels["uv"].faces[0] = 1; }},
        {"channel name", [](HdKeloMeshData& m) { m.channels["map1"] = m.channels["uv"]; m.channels.erase("uv"); }},
        {"string channel", [](HdKeloMeshData& m) { m.stringChannels["label"].channel.indices[0] = 1; }},
        {"scheme", [](HdKeloMeshData& m) { m.scheme = TfToken("loop"); }},
    };
    // Seeded with the unchanged record, so each change must hash apart from the original and from
    // the other changes.
    std::set<std::uint64_t> seen{filledMeshRecord().contentHash()};
    for (const auto& [name, change] : changes) {
        SCOPED_TRACE(name);
        HdKeloMeshData mesh = filledMeshRecord();
        // Hashing before the change fills the key; without this call there would be no old result
        // to hold on to.
        const std::uint64_t before = mesh.contentHash();
        change(mesh);
        EXPECT_EQ(mesh.contentHash(), before);  // cached until whoever changed it resets it
        mesh.contentKey = 0;
        EXPECT_TRUE(seen.insert(mesh.contentHash()).second);
    }
}

}  // namespace
