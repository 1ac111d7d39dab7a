#pragma once
// A look at a Quake III archive's maps before Assimp reads them: its reader
// trusts a map's lump table and face records, so a damaged or crafted map
// would have it read past its buffers or ask for unbounded memory.
#include <string>
#include <vector>

namespace kldx {

// What is wrong with a map (an entry "maps/....bsp") of the archive at
// `path`, or empty when every map is sound, or the file is no archive
// Assimp could read a map from (it then fails on its own). With
// `textureNames`, the texture names of the map Assimp reads (the first
// such entry by name) when every map is sound.
std::string quakeArchiveMapFault(const char* path, std::vector<std::string>* textureNames = nullptr);

// What is wrong with one map's bytes, or empty.
std::string quakeMapFault(const std::string& map);

// The texture names of a sound map, in its texture lump's order (the
// number a face names its texture by).
std::vector<std::string> quakeMapTextureNames(const std::string& map);

}  // namespace kldx
