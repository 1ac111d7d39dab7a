/*
 * Takes the application's place behind the transform fields: an edit changes nothing and leaves
 * only its text, so a test can compare a whole sequence of calls with a list of strings.
 */
#pragma once
// Records each call the transform fields and pivot buttons make of the
// application as one line, in order.

#include <QString>

#include <vector>

#include "gui/transform_panel.h"

namespace gui_test {

class TransformEditsRecorder final : public TransformFieldEditing {
 public:
  void beginManipulation() override { calls.emplace_back("begin"); }
  void applyManipulationValue(int row, int axis, float value) override {
    calls.push_back(QStringLiteral("value %1 %2 %3").arg(row).arg(axis).arg(static_cast<double>(value)));
  }
  void finishManipulationEdit() override { calls.emplace_back("finish"); }
  void resetSelectionPosition(const KUtils::Vector& point, bool maskMode, bool worldSpace) override {
    // The flags print as 0 or 1: point 1, 2, 3 with only the mask on gives "pivots 1 2 3 mask 1
    // world 0".
    calls.push_back(QStringLiteral("pivots %1 %2 %3 mask %4 world %5")
                        .arg(static_cast<double>(point.x))
                        .arg(static_cast<double>(point.y))
                        .arg(static_cast<double>(point.z))
                        .arg(maskMode)
                        .arg(worldSpace));
  }
  bool upAxisIsZ() const override { return zUp; }

  std::vector<QString> calls;
  // The one answer given back to the caller; a test may change it.
  bool zUp = true;
};

}  // namespace gui_test
