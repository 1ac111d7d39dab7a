/*
 * Checks a fixed table that maps a source name to a channel with a plug-in type and an alias
 * number. The tests pin the table's size and its lookup misses, compare chosen rows, then walk the
 * whole table to tie a zero alias to the plug-in type.
 */
#include "usdprovider/aov_channels.h"

#include <gtest/gtest.h>

namespace {

TEST(AovChannels, SixtyCaseSensitiveKeys) {
    EXPECT_EQ(HdKeloAovChannelTable().size(), 60u);
    EXPECT_EQ(findHdKeloAovChannel("Diffuse"), nullptr);
    EXPECT_EQ(findHdKeloAovChannel("GI"), nullptr);
    EXPECT_EQ(findHdKeloAovChannel(""), nullptr);
    EXPECT_EQ(HdKeloExtraTexName, "extratex");
}

TEST(AovChannels, ChannelsOfSourceNames) {
    struct Case {
        const char* source;
        const char* pluginType;
        int alias;
    };
    const Case cases[] = {
        {"color", "RenderChannelColor", 1},
        {"gi", "RenderChannelColor", 108},
        {"rawGI", "RenderChannelColor", 110},
        {"diffuseFilter", "RenderChannelColor", 150},
        {"rawDiffuseFilter", "RenderChannelColor", 150},
        {"noiseLevel", "RenderChannelGlossiness", 142},
        {"albedo", "RenderChannelColor", 197},
        {"lightSelect", "RenderChannelLightSelect", 0},
        {"cryptomatte", "RenderChannelCryptomatte", 0},
        {"toon", "RenderChannelToon", 154},
        {"zDepth", "RenderChannelZDepth", 0},
    };
    for (const Case& c : cases) {
        const HdKeloAovChannel* channel = findHdKeloAovChannel(c.source);
        // A missing row has to end the test here, because the next lines dereference the pointer.
        ASSERT_NE(channel, nullptr) << c.source;
        EXPECT_EQ(channel->pluginType, c.pluginType) << c.source;
        EXPECT_EQ(channel->alias, c.alias) << c.source;
    }
}

TEST(AovChannels, OnlyTheSpecialisedRowsWithoutTheirOwnAliasHaveNone) {
    int withoutAlias = 0;
    for (const auto& [source, channel] : HdKeloAovChannelTable()) {
        // A zero alias means none. So "lightSelect" is counted, while "toon" with 154 is skipped
        // although its type is a specialised one too.
        if (channel.alias != 0) continue;
        ++withoutAlias;
        EXPECT_NE(channel.pluginType, "RenderChannelColor") << source;
        EXPECT_NE(channel.pluginType, "RenderChannelGlossiness") << source;
    }
    EXPECT_EQ(withoutAlias, 17);
}

}  // namespace
