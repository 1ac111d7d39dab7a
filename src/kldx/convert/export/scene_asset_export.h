#pragma once
// A parsed copy of the main scene file written again for a review session:
// the files its plug-ins name are listed and renamed in the plug-ins to flat
// names that cannot collide, then the plug-ins are exported into a new scene
// file, and the copy goes to the deletion thread.
#include <string>
#include <vector>

#include "kldx/livelink/dalmo/dalmo_session_request.h"
#include "kutils/strings/charstring.h"

namespace KUtils {
class KeloScene;
class ProgressCallback;
class StringBuilder;
}  // namespace KUtils

namespace kldx {

struct SceneHubData;

// Pairs of (the file's full path, the name the exported scene gives it).
using SceneAssetList = std::vector<DalmoCreateSessionRequest::File>;

struct SceneExportJob {
  // The parsed copy; the job's own until released.
  KUtils::KeloScene* scene = nullptr;
  // The deletion service release() hands the copy to; null when the copy is
  // borrowed and its owner deletes it.
  SceneHubData* core = nullptr;
  // The main scene file: relative file names are taken from its folder.
  KUtils::CharString scenePath;

  void release();
};

// Lists every existing file a file-asset string parameter of the job's
// scene names (at every key of an animated one) and renames it there to its
// flat name.
void collectSceneAssets(SceneExportJob& job, SceneAssetList& list);
// Writes the job's scene into `outputPath`; an empty path becomes a new file
// in the temporary folder named after the scene file, and `outputPath` its
// path. False without a scene or when the file cannot be written.
bool exportSceneFile(const SceneExportJob& job, KUtils::CharString& outputPath, KUtils::ProgressCallback* progress);
// Something that is not a folder exists at `path`.
bool fileExists(const char* path);
// "<64 lower-case hex digits of the SHA-256 of the path's folder>_<file
// name>"; '/' and '\' both end the folder.
void makeFlatAssetName(const char* path, KUtils::StringBuilder& builder);

}  // namespace kldx
