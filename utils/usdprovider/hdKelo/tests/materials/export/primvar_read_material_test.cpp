// Primvar readers of a varying primvar read the prim's map channel: a
// colour reader as a channel texture, a scalar reader as the channel's first
// component (a scalar channel holds its value in all three); a constant
// primvar becomes the reader's fallback.
#include "hdKelo/materials/primvar_read_material.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

PXR_NAMESPACE_USING_DIRECTIVE

namespace {

// Gives the value a single sample at time 0. The interpolation is a plain number: the test below
// passes 1 and 3 for the primvars that get a channel and 0 for the constant one.
HdKeloPrimvarEntry entry(const VtValue& value, int interpolation) {
    HdKeloTimeSamples samples;
    samples.Resize(1);
    samples.times[0] = 0.0f;
    samples.values[0] = value;
    HdKeloPrimvarEntry made(samples);
    made.interpolation = interpolation;
    return made;
}

// The primvar's name is held as a token in varname, and that name is what ties the node to an
// entry of the primvar map. Nodes start under /Mat, the path the tested call replaces.
HdMaterialNode reader(const std::string& name, const std::string& id, const std::string& primvar) {
    return {SdfPath("/Mat/" + name), TfToken(id), {{TfToken("varname"), VtValue(TfToken(primvar))}}};
}

// Returns null when no node has the path, so callers assert before they dereference. The pointer
// aims into network.nodes and holds only while that vector is unchanged.
const HdMaterialNode* nodeAt(const HdMaterialNetwork& network, const std::string& path) {
    const auto found = std::find_if(network.nodes.begin(), network.nodes.end(),
                                    [&](const HdMaterialNode& node) { return node.path == SdfPath(path); });
    return found == network.nodes.end() ? nullptr : &*found;
}

// Hydra names the two ends from the link's point of view: inputId is the upstream node and
// outputId the one that reads it. The upstream output's name is not compared.
bool linked(const HdMaterialNetwork& network, const std::string& from, const std::string& to, const std::string& input) {
    return std::any_of(network.relationships.begin(), network.relationships.end(), [&](const HdMaterialRelationship& r) {
        return r.inputId == SdfPath(from) && r.outputId == SdfPath(to) && r.outputName == TfToken(input);
    });
}

TEST(PrimvarReadMaterial, ReadersOfVaryingPrimvarsReadTheirChannels) {
    SampledValueMap primvars;
    primvars[TfToken("mask")] = entry(VtValue(VtArray<float>{1.0f, 0.0f}), 1);
    primvars[TfToken("tint")] = entry(VtValue(VtArray<GfVec3f>{GfVec3f(1, 0, 0), GfVec3f(0, 1, 0)}), 3);
    primvars[TfToken("gain")] = entry(VtValue(VtArray<float>{0.25f}), 0);
    HdMaterialNetworkMap networks;
    HdMaterialNetwork& surface = networks.map[TfToken("surface")];
    surface.nodes = {reader("Mask", "UsdPrimvarReader_float", "mask"), reader("Tint", "UsdPrimvarReader_float3", "tint"),
                     reader("Gain", "UsdPrimvarReader_float", "gain"),
                     {SdfPath("/Mat/Surface"), TfToken("UsdPreviewSurface"), {}}};
    networks.terminals = {SdfPath("/Mat/Surface")};
    // The two channel numbers differ, so a reader given the other primvar's channel would fail.
    // The gain primvar gets -1, meaning it has no channel.
    const auto channelOf = [](const TfToken& primvar) { return primvar == TfToken("mask") ? 2 : primvar == TfToken("tint") ? 5 : -1; };
    // Rewrites the map in place and moves the nodes from /Mat to /Mat_copy, so the lookups below
    // use the new root.
    ASSERT_TRUE(readGeometryPrimvars(SdfPath("/Mat"), SdfPath("/Mat_copy"), primvars, networks, channelOf));

    const HdMaterialNetwork& read = networks.map[TfToken("surface")];
    // The scalar reader: the channel's first component over its values.
    const HdMaterialNode* mask = nodeAt(read, "/Mat_copy/Mask");
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->identifier, TfToken("ND_KeloTexAColorChannel"));
    EXPECT_EQ(mask->parameters.at(TfToken("mode")), VtValue(0));
    const HdMaterialNode* values = nodeAt(read, "/Mat_copy/Mask_values");
    const HdMaterialNode* maskChannel = nodeAt(read, "/Mat_copy/Mask_channel");
    ASSERT_TRUE(values && maskChannel);
    EXPECT_EQ(values->identifier, TfToken("ND_KeloTexUVW"));
    EXPECT_EQ(maskChannel->parameters.at(TfToken("uvw_channel")), VtValue(2));
    // The chain runs Mask_channel, Mask_values, Mask. Its last node keeps the reader's own name,
    // so a link that names the reader still gets the finished scalar.
    EXPECT_TRUE(linked(read, "/Mat_copy/Mask_channel", "/Mat_copy/Mask_values", "uvwgen"));
    EXPECT_TRUE(linked(read, "/Mat_copy/Mask_values", "/Mat_copy/Mask", "color_a"));
    // The colour reader: the channel texture itself.
    const HdMaterialNode* tint = nodeAt(read, "/Mat_copy/Tint");
    const HdMaterialNode* tintChannel = nodeAt(read, "/Mat_copy/Tint_channel");
    ASSERT_TRUE(tint && tintChannel);
    EXPECT_EQ(tint->identifier, TfToken("ND_KeloTexUVW"));
    EXPECT_EQ(tintChannel->parameters.at(TfToken("uvw_channel")), VtValue(5));
    EXPECT_TRUE(linked(read, "/Mat_copy/Tint_channel", "/Mat_copy/Tint", "uvwgen"));
    // A constant primvar is the reader's fallback.
    const HdMaterialNode* gain = nodeAt(read, "/Mat_copy/Gain");
    ASSERT_TRUE(gain);
    EXPECT_EQ(gain->identifier, TfToken("UsdPrimvarReader_float"));
    // The one-element array arrives as a plain float: {0.25f} becomes 0.25f, not an array of one.
    EXPECT_EQ(gain->parameters.at(TfToken("fallback")), VtValue(0.25f));
    // Upstream nodes first: the terminal stays last.
    EXPECT_EQ(read.nodes.back().path, SdfPath("/Mat_copy/Surface"));
    // The terminal list has to follow the renamed nodes, or it would name a path that the network
    // no longer holds.
    EXPECT_EQ(networks.terminals, std::vector<SdfPath>{SdfPath("/Mat_copy/Surface")});
}

}  // namespace
