/*
 * Builds the list of import patterns, with the four USD ones slotted between a fixed first five
 * and last seven, and keeps one process-wide copy of the list chosen by an environment variable.
 */
#include "gui/import_file_filters.h"

#include <QtGlobal>

QStringList importFileFiltersFor(bool experimental) {
  QStringList patterns{QStringLiteral("*.klscene"), QStringLiteral("*.klmesh"), QStringLiteral("*.ply"),
                       QStringLiteral("*.obj"), QStringLiteral("*.abc")};
  if (experimental)
    patterns << QStringLiteral("*.usd") << QStringLiteral("*.usdc") << QStringLiteral("*.usda") << QStringLiteral("*.usdz");
  patterns << QStringLiteral("*.fbx") << QStringLiteral("*.3ds") << QStringLiteral("*.stl") << QStringLiteral("*.ter")
           << QStringLiteral("*.dae") << QStringLiteral("*.gltf") << QStringLiteral("*.glb");
  return patterns;
}

const QStringList& importFileFilters() {
  // The variable is read on the first call only; unset or non-numeric text gives 0.
  static const QStringList patterns = importFileFiltersFor(qEnvironmentVariableIntValue("KLDX_ENABLE_EXPERIMENTAL_FEATURES") != 0);
  return patterns;
}
