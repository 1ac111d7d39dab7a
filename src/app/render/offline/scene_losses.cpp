#include "app/render/offline/scene_losses.h"

#include <algorithm>

#include "gui/log/log_manager.h"

QString firstSceneLoss(const LogManager& log, qsizetype from) {
  static constexpr const char* kLosses[] = {
      // The device's report of a build that ran out of memory, and the
      // renderer's of a build it did not start for want of device memory.
      "out of memory making the structure", "Insufficient memory to build BLAS",
      // A voxel of a mesh file refused or failed (its file named).
      "Failed to load a voxel of",
      // A node or mesh light whose file is missing or cannot be read, and
      // a load worker that could not open the file its load had read.
      "is missing its geometry or it cannot be loaded", "Failed to read proxy file", "newDefaultMeshFile failed"};
  const QStringList& lines = log.errorLines();
  const qsizetype dropped = log.errorCount() - lines.size();
  for (qsizetype i = std::max<qsizetype>(from - dropped, 0); i < lines.size(); ++i) {
    const QString& line = lines[i];
    if (std::any_of(std::begin(kLosses), std::end(kLosses),
                    [&line](const char* loss) { return line.contains(QLatin1String(loss)); }))
      return line;
  }
  return {};
}
