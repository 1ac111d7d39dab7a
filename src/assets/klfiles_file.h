#pragma once
// Asset file maps: the ".klfiles" JSON file beside a scene file that says,
// for asset paths as the scene writes them, where each asset actually is.
//
//   {"version": 1, "assets": [{"originalPath": "...", "actualPath": "..."}]}
//
// An entry without an actual path (or with an empty one) records an asset
// that was not found when the file was made; it maps nothing.
#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "kutils/containers/string_hash_map.h"

namespace KUtils {

class ProgressCallback;

// Original path (exact text) to actual path.
using AssetFileMap = StringHashMap<CharString>;

// Adds the file's entries to `map`; a path already in the map keeps its
// entry. Unresolved and duplicate entries are reported to `progress` (may
// be null). The first failure stops the read and comes back as a chain
// headed by "Error loading .klfiles file "<path>""; entries added before it
// stay in the map.
ErrorCode readKLFilesFile(const CharString& path, AssetFileMap& map, ProgressCallback* progress = nullptr);

}  // namespace KUtils
