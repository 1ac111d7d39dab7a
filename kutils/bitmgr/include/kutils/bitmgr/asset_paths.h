#pragma once
// Finding the file a texture name means: next to the scene, in the scene
// base folders, or in the asset folders of KELO_ASSETS_PATH; and fitting a
// frame number to the padding of the files that exist.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "kutils/bitmgr/file_name_tags.h"
#include "kutils/strings/charstring.h"

namespace KUtils {

class BmpLog;
class BmpPathResolver;

// `name` below `base` (one '/' between them) when the base is not empty
// and the name is relative; else `name`.
std::string joinBasePath(const char* base, const char* name);

// The folders of KELO_ASSETS_PATH, read once per process.
class AssetPathList {
 public:
  static AssetPathList& instance();

  // Reads the variable once (again while it is set but empty); a folder
  // whose existence test takes over a second is named in `log`.
  void load(BmpLog* log);
  // The first folder holding the name's file name, or (for a name that is
  // not absolute) the whole name; `name` then holds that path.
  bool findFile(std::string& name) const;
  std::vector<std::string> entries() const;

  // Forgets the folders, so that the next load reads the variable again.
  void resetForTests();

 private:
  AssetPathList() = default;

  mutable std::mutex lock_;
  bool loaded_ = false;
  std::vector<std::string> entries_;
};

// Rewrites `name` to the file it means and answers 1, or leaves it and
// answers 0. `${NAME}` references are expanded and the resolver's
// preResolve applied first.
int resolveFilePath(CharString& name, BmpLog* log, const char* basePath, BmpPathResolver* resolver);

// Where names are resolved: the scene base path and the path resolver.
struct PathLookup {
  const char* basePath = nullptr;
  BmpPathResolver* resolver = nullptr;
};

// Replaces "<frameNum>" by `frame` padded with zeros to 1 to 6 digits
// until a file exists; 1 with `name` holding that name, else 0.
int searchFrameNumber(std::string& name, int32_t frame, const PathLookup& lookup);
// The search, then again with the tag moved before the extension; when
// both fail the tag is removed from the name and the answer is 0.
int resolveFrameNumber(std::string& name, int32_t frame, const PathLookup& lookup);

// The file name of cell (u, v) for frame `frame`: frame tags, the tile tag
// of `flags`, attribute tags, then (with a lookup and a frame-number tag)
// the padding search.
std::string expandTileFileName(const char* name, const AttributeTagTable& tags, int32_t flags, int32_t u, int32_t v,
                               const BmpEvalContext* context, const PathLookup* lookup, int32_t frame);

}  // namespace KUtils
