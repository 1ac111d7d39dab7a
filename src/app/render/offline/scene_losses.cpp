#include "app/render/offline/scene_losses.h"

#include <algorithm>

#include "gui/log/log_manager.h"

QString firstStructureLoss(const LogManager& log, qsizetype from) {
  // The device's report of a build that ran out of memory, and the
  // renderer's of a build it did not start for want of device memory.
  static constexpr const char* kLosses[] = {"out of memory making the structure", "Insufficient memory to build BLAS"};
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
