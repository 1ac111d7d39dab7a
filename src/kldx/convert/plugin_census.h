#pragma once
// A census of the renderer plug-ins a scene file brings, written to the log
// when the file is first converted: how many plug-ins of each type the file
// has and how many all files converted into the scene have, with a few
// trivial forms of texture and UVW plug-ins counted as features of their own.
// Diagnostic output only.

#include <cstdint>

#include "kutils/containers/string_hash_map.h"

namespace kldx {

class KeloPluginMap;

// Key text to count.
using PluginCensus = KUtils::StringHashMap<int32_t>;

// Counts `plugins` into a census of its own and into `allScenes`, then logs
// every key of `allScenes`, most frequent first, as "%5d (%5d) x %s" with the
// all-scenes count and this file's count, between two rules.
void logPluginCensus(const KeloPluginMap& plugins, PluginCensus& allScenes);

}  // namespace kldx
