#pragma once
// The scene's figures in a window of their own: load time, triangle and hair
// counts with the geometry that has no acceleration structure, the last
// offline render's time, and the scene's units and colour space.

#include <QString>

#include <vector>

#include "app/scene/scene_stats_showing.h"
#include "gui/widgets/windows/dark_dialog.h"

class QLabel;

// The scene's scale and the colour space its colours are in (0 CIE,
// 1 Linear-sRGB, 2 ACEScg).
struct SceneUnitsInfo {
  float metersScale = 1.0f;
  int rgbColorSpace = 1;
};

// A scene load's total and the steps the load times, in seconds, in the
// order they run.
struct SceneLoadTimes {
  struct Step {
    QString name;
    float seconds = 0.0f;
  };
  float total = 0.0f;
  std::vector<Step> steps;
};
// The statistics' load-time text: the total, each timed step, the rest of
// the total the steps do not cover, and their sum (the total).
QString sceneLoadText(const SceneLoadTimes& times);

class TirselSceneStatsDialog : public TirselDarkDialog, public SceneStatsShowing {
  Q_OBJECT
 public:
  explicit TirselSceneStatsDialog(QWidget* parent);

  // Re-formats only when a count changed: it is called every frame.
  void updateGeomInfo(const SceneGeometryStats& stats) override;
  void updateSceneUnits(const SceneUnitsInfo& units);
  void setLoadInfo(const QString& text);
  void setOfflineRenderInfo(const QString& text);

  QLabel* loadInfoLabel = nullptr;
  QLabel* geometryLabel = nullptr;
  QLabel* meshWarningLabel = nullptr;
  QLabel* hairLabel = nullptr;
  QLabel* hairWarningLabel = nullptr;
  QLabel* offlineRenderLabel = nullptr;
  QLabel* unitsLabel = nullptr;

 private:
  SceneGeometryStats lastStats;
};
