#pragma once
// The renderer core's entry to its USD support library, which the render hub
// starts once at start-up, and the entries of that library the core calls.

#include "kelo/memory.h"
#include "kutils/strings/charstring.h"
#include "kutils/errors/error_code.h"
#include "kutils/storage/table.h"

class PluginManager;

namespace KUtils {

class KeloScene;
class ProgressCallback;

// Loads "libkelo_usdsupport.so" from the "usdsupport" folder beside this
// library and starts it, once per process. What USD says outside a read
// that has a callback of its own (a move in time, a render's reads, the
// dependency listing, the preview) goes to `log` as warnings naming the
// file; `log` (may be null: standard error) is kept for the life of the
// process. `reserved` is null. Success is an empty error; error 1 says why
// USD support is not available. Later calls answer as the first did.
KELO_API ErrorCode keloInitUSDSupport(ProgressCallback* log, void* reserved);

// Whether the file's name ends in ".usd", ".usda", ".usdc" or ".usdz" (any
// case): the files a USD scene opens.
KELO_API bool keloIsUsdSceneFile(const char* path);

// The files a USD file needs: the layers it composes (sublayers,
// references, payloads, followed through every level), the asset files its
// attributes name and the files of frame sequences; each path once over
// the three lists.
struct UsdFileDependencies {
  Table<CharString> layers;
  Table<CharString> assets;
  Table<CharString> sequences;
};

// Lists what the file at `path` needs; all empty when USD support was not
// started or the file does not open as a layer.
KELO_API UsdFileDependencies keloListUsdFileDependencies(const char* path);

// The nodes of a USD file's preview, as the USD provider builds them from
// its preview parser's objects: each top-level object (a mesh, a point
// instancer, an instance) followed by the nodes it places, entry for entry.
struct UsdPreviewObjects {
  Table<CharString> paths;
  Table<CharString> types;
  // 0 for a top-level object, one more for each instancer above it.
  Table<int32_t> depths;
  // The triangles the preview draws for the entry's mesh and the mesh's
  // own count; both 0 for an instancer.
  Table<int32_t> drawnTriangles;
  Table<int32_t> fullTriangles;
  // How many instances the entry's instancer places it at (0 at the top).
  Table<int32_t> placements;
};

// Parses the file at `path` for a preview; empty when USD support was not
// started or the file does not open.
KELO_API UsdPreviewObjects keloListUsdPreviewObjects(const char* path);

// Files named anew in a written layer: an asset value that resolves to
// `paths[i]` names `names[i]` instead.
struct UsdAssetRenames {
  Table<CharString> paths;
  Table<CharString> names;
};

// Exports the USD file's stage through the USD provider into plug-ins of a
// scratch manager over `manager`, and writes the stage that export read,
// flattened into one layer, to `outputFile` (its extension chooses the
// format), its asset values renamed by `renames` when given. The number of
// plug-ins the export made; -1 when USD support was not started, the file
// does not open or the layer cannot be written.
KELO_API int keloWriteExportedUsdStage(const char* path, PluginManager* manager, const char* outputFile,
                                       const UsdAssetRenames* renames = nullptr);

}  // namespace KUtils

// The USD support library's C entries, found by these names.
extern "C" {
// Starts the support (loads the USD provider), handing it the program's log
// (may be null); null on success, else why not.
using KeloUsdSupportStart = const char* (*)(KUtils::ProgressCallback* log);
// A new, unread USD scene over `manager` with the host's settings attached; null on failure.
using KeloUsdSupportNewScene = KUtils::KeloScene* (*)(PluginManager* manager);
// Destroys the scene when the support made it; false (nothing done) otherwise.
using KeloUsdSupportDeleteScene = bool (*)(KUtils::KeloScene* scene);
// Appends the layers, asset files and sequence files `fileName` needs.
using KeloUsdSupportListDependencies = void (*)(const char* fileName, KUtils::Table<KUtils::CharString>* layers,
                                                KUtils::Table<KUtils::CharString>* assets,
                                                KUtils::Table<KUtils::CharString>* sequences);
// Writes the stage the export of `fileName` reads to `outputFile`, its
// asset values renamed by `renames` (may be null); the plug-ins made, or -1.
using KeloUsdSupportWriteExportedStage = int (*)(const char* fileName, PluginManager* manager,
                                                 const char* outputFile, const KUtils::UsdAssetRenames* renames);
// Appends the nodes of the file's preview, at the preview's mesh reduction.
using KeloUsdSupportListPreviewObjects = void (*)(const char* fileName, KUtils::UsdPreviewObjects* objects);
}
