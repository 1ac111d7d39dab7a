/*
 * Assembles the lists of file patterns for import and for scenes, with the USD patterns added on
 * request. The functions taking a flag build a fresh list per call; the other two cache one list
 * each, with the flag read from the environment.
 */
#include "gui/files/import_file_filters.h"

#include <QtGlobal>

namespace {

const QStringList& usdPatterns() {
  static const QStringList patterns{QStringLiteral("*.usd"), QStringLiteral("*.usdc"), QStringLiteral("*.usda"),
                                    QStringLiteral("*.usdz")};
  return patterns;
}

// An unset variable or one that is not an integer reads as 0, which leaves the feature off.
bool experimentalFeatures() { return qEnvironmentVariableIntValue("KLDX_ENABLE_EXPERIMENTAL_FEATURES") != 0; }

}  // namespace

QStringList importFileFiltersFor(bool experimental) {
  QStringList patterns{QStringLiteral("*.klscene"), QStringLiteral("*.klmesh"), QStringLiteral("*.ply"),
                       QStringLiteral("*.obj"), QStringLiteral("*.abc")};
  if (experimental) patterns << usdPatterns();
  patterns << QStringLiteral("*.fbx") << QStringLiteral("*.3ds") << QStringLiteral("*.stl") << QStringLiteral("*.ter")
           << QStringLiteral("*.dae") << QStringLiteral("*.gltf") << QStringLiteral("*.glb") << QStringLiteral("*.pk3");
  return patterns;
}

const QStringList& importFileFilters() {
  // Evaluated on the first call, so a later change of the environment has no effect, and the
  // returned reference stays valid.
  static const QStringList patterns = importFileFiltersFor(experimentalFeatures());
  return patterns;
}

QStringList sceneFileFiltersFor(bool usdScenes) {
  QStringList patterns{QStringLiteral("*.klscene"), QStringLiteral("*.pellorn")};
  if (usdScenes) patterns << usdPatterns();
  return patterns;
}

const QStringList& sceneFileFilters() {
  static const QStringList patterns = sceneFileFiltersFor(experimentalFeatures());
  return patterns;
}
