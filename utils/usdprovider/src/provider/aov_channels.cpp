/*
 * Maps the name of a render output to the channel that produces it, held as a pair of a string and
 * a number. The table is filled once while the program's static objects are set up, and is
 * constant from then on. Callers either take the whole table by reference or look up one name and
 * get a pointer into it. Both routes read the same map, so an entry added to the list below shows
 * up in both.
 */
#include "usdprovider/aov_channels.h"

#include <utility>
#include <vector>

namespace {

// Lists the pairs in a vector first, then builds the map from that range. Names are the unique
// side of the mapping and channels are not: "diffuseFilter" and "rawDiffuseFilter" both give
// "RenderChannelColor" with 150, so a search from channel back to name can have two answers.
std::unordered_map<std::string, HdKeloAovChannel> buildChannels() {
    const std::vector<std::pair<std::string, HdKeloAovChannel>> entries{
        {"color", {"RenderChannelColor", 1}},
        {"alpha", {"RenderChannelColor", 2}},
        {"atmosphere", {"RenderChannelColor", 100}},
        {"diffuse", {"RenderChannelColor", 101}},
        {"reflection", {"RenderChannelColor", 102}},
        {"refraction", {"RenderChannelColor", 103}},
        {"selfIllumination", {"RenderChannelColor", 104}},
        {"shadow", {"RenderChannelColor", 105}},
        {"specular", {"RenderChannelColor", 106}},
        {"directLighting", {"RenderChannelColor", 107}},
        {"gi", {"RenderChannelColor", 108}},
        {"caustics", {"RenderChannelColor", 109}},
        {"rawGI", {"RenderChannelColor", 110}},
        {"rawDirectLighting", {"RenderChannelColor", 111}},
        {"rawShadow", {"RenderChannelColor", 112}},
        {"materialID", {"RenderChannelColor", 115}},
        {"reflectionFilter", {"RenderChannelColor", 118}},
        {"rawReflection", {"RenderChannelColor", 119}},
        {"refractionFilter", {"RenderChannelColor", 120}},
        {"rawRefraction", {"RenderChannelColor", 121}},
        {"unclampedColor", {"RenderChannelColor", 122}},
        {"background", {"RenderChannelColor", 124}},
        {"matteShadow", {"RenderChannelColor", 128}},
        {"totalLighting", {"RenderChannelColor", 129}},
        {"rawTotalLighting", {"RenderChannelColor", 130}},
        {"sampleRate", {"RenderChannelColor", 132}},
        {"sss", {"RenderChannelColor", 133}},
        {"reflectionGlossiness", {"RenderChannelGlossiness", 135}},
        {"refractionGlossiness", {"RenderChannelGlossiness", 137}},
        {"reflectionIOR", {"RenderChannelGlossiness", 140}},
        {"noiseLevel", {"RenderChannelGlossiness", 142}},
        {"worldPositions", {"RenderChannelColor", 143}},
        {"worldNormals", {"RenderChannelColor", 145}},
        {"defocusAmount", {"RenderChannelGlossiness", 146}},
        {"diffuseFilter", {"RenderChannelColor", 150}},
        {"rawDiffuseFilter", {"RenderChannelColor", 150}},
        {"rawReflectionFilter", {"RenderChannelColor", 151}},
        {"rawRefractionFilter", {"RenderChannelColor", 152}},
        {"metalness", {"RenderChannelGlossiness", 165}},
        {"sheenGlossiness", {"RenderChannelGlossiness", 186}},
        {"coatGlossiness", {"RenderChannelGlossiness", 192}},
        {"albedo", {"RenderChannelColor", 197}},
        {"lightSelect", {"RenderChannelLightSelect", 0}},
        {"bumpNormals", {"RenderChannelBumpNormals", 0}},
        {"coat", {"RenderChannelCoat", 0}},
        {"coatReflection", {"RenderChannelCoatReflection", 0}},
        {"coverage", {"RenderChannelCoverage", 0}},
        {"cryptomatte", {"RenderChannelCryptomatte", 0}},
        {"drBucket", {"RenderChannelDRBucket", 0}},
        {"denoiser", {"RenderChannelDenoiser", 0}},
        {"multiMatte", {"RenderChannelMultiMatte", 0}},
        {"nodeID", {"RenderChannelNodeID", 0}},
        {"normals", {"RenderChannelNormals", 0}},
        {"objectSelect", {"RenderChannelObjectSelect", 0}},
        {"renderID", {"RenderChannelRenderID", 0}},
        {"sheen", {"RenderChannelSheen", 0}},
        {"sheenReflection", {"RenderChannelSheenReflection", 0}},
        {"toon", {"RenderChannelToon", 154}},
        {"velocity", {"RenderChannelVelocity", 0}},
        {"zDepth", {"RenderChannelZDepth", 0}},
    };
    // A repeated name would keep its first channel.
    return {entries.begin(), entries.end()};
}

// Filled during static initialisation of this translation unit. A static initialiser in another
// unit may run earlier, so it must not rely on this map. Being const, it never rehashes, and
// pointers to its entries hold until static objects are destroyed at exit.
const std::unordered_map<std::string, HdKeloAovChannel> channels = buildChannels();

}  // namespace

const std::unordered_map<std::string, HdKeloAovChannel>& HdKeloAovChannelTable() { return channels; }

// Matches the exact, case-sensitive name: "gi" gives the entry with "RenderChannelColor" and 108,
// while "GI" gives null. Callers must test for null before use and must not delete the result,
// since it points into the shared table.
const HdKeloAovChannel* findHdKeloAovChannel(const std::string& sourceName) {
    const auto found = channels.find(sourceName);
    return found == channels.end() ? nullptr : &found->second;
}
