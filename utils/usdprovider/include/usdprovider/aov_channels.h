// The renderer's built-in render elements by the source name a "raw" USD
// render variable gives: which render-channel plug-in type to create and
// which element its "alias" selects. One table serves the direct exporter
// and the Hydra render-variable export. Built at load, never changed.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

struct HdKeloAovChannel {
    std::string pluginType;
    // The plug-in's "alias" parameter; 0 means no alias is written.
    std::int32_t alias;
};

// Keyed by the source name, matched exactly (case-sensitively).
const std::unordered_map<std::string, HdKeloAovChannel>& HdKeloAovChannelTable();
// The channel of a source name, or null when it is no built-in element.
const HdKeloAovChannel* findHdKeloAovChannel(const std::string& sourceName);

// The word the extra-texture settings of a render variable are named with.
inline const std::string HdKeloExtraTexName{"extratex"};
