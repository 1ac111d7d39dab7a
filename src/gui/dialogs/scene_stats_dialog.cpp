/*
 * Turns scene figures into the text of a column of labels inside a scroll area. Load and offline
 * render times arrive as finished text, and `sceneLoadText` composes such a text from measured
 * times; counts and units are formatted here. Geometry counts are compared with the last ones
 * shown, so repeated calls with the same figures cost one comparison. The two warning labels
 * appear only while some geometry lacks a valid BLAS.
 */
#include "gui/dialogs/scene_stats_dialog.h"

#include <QColor>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include "kldx/livelink/format_large_number.h"

namespace {

// A count with its digits grouped by three.
std::array<char, 32> grouped(int64_t value) {
  // Returned by value so that several results can stand in one formatting call: each temporary
  // lives to the end of the full expression, and its `data()` pointer with it. The longest 64-bit
  // value takes 19 digits, 6 separators, a sign and the terminator, 27 characters if separators
  // are one byte, so 32 are enough.
  std::array<char, 32> text{};
  kldx::formatLargeNumber(text.data(), static_cast<int>(text.size()), value, kldx::kThousandsSeparators);
  return text;
}

}  // namespace

QString sceneLoadText(const SceneLoadTimes& t) {
  const auto line = [](float seconds, const QString& name) {
    // The name is put in last, so a percent sign followed by a digit inside it is not taken for a
    // place marker.
    return QStringLiteral("%1 s. - %2\n").arg(double(seconds), 0, 'f', 2).arg(name);
  };
  QString text = QStringLiteral("Total load time: %1 s.\nIncluded in the total load time, ordered as executed:\n")
                     .arg(double(t.total), 0, 'f', 2);
  // With a total of 5.0 and steps of 1.5 and 2.0, `sum` ends at 3.5, the rest is 1.5 and the last
  // line reads 5.00. If the steps exceed the total, the rest is held at 0 and the last line shows
  // the steps' own sum. Lines are rounded to two decimals one by one, so the printed figures may
  // differ from their printed sum by a hundredth or so.
  float sum = 0.0f;
  for (const SceneLoadTimes::Step& step : t.steps) {
    text += line(step.seconds, step.name);
    sum += step.seconds;
  }
  // What the load did besides its timed steps, named: the listed lines add
  // up to the total.
  const float rest = std::max(0.0f, t.total - sum);
  text += line(rest, QStringLiteral("other steps of the load: clearing the scene before, lights, materials, render "
                                    "buffers, the window's progress"));
  text += line(sum + rest, QStringLiteral("sum of the above"));
  // Drops the newline that the last line brought along.
  text.chop(1);
  return text;
}

TirselSceneStatsDialog::TirselSceneStatsDialog(QWidget* parent) : TirselDarkDialog(parent) {
  setWindowTitle(tr("Scene stats"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  // The scroll area does not resize its widget here, so the content has to grow by itself when
  // labels receive longer text. This constraint raises its minimum size with the layout's; without
  // it, later text could be cut off.
  column->setSizeConstraint(QLayout::SetMinimumSize);
  const auto heading = [column](const QString& text) {
    auto* label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("font: bold;"));
    column->addWidget(label);
  };
  const auto line = [column] {
    auto* label = new QLabel;
    column->addWidget(label);
    return label;
  };
  heading(tr("[Scene load time]"));
  loadInfoLabel = line();
  heading(tr("[Triangle geometry]"));
  geometryLabel = line();
  meshWarningLabel = line();
  heading(tr("[Hair geometry]"));
  hairLabel = line();
  hairWarningLabel = line();
  heading(tr("[Offline render time]"));
  offlineRenderLabel = line();
  heading(tr("[Scene units]"));
  unitsLabel = line();
  // `name()` gives the colour as "#f3712b", a form style sheets accept.
  const QString warning = QStringLiteral("QLabel {color: %1;}").arg(QColor(243, 113, 43).name());
  meshWarningLabel->setStyleSheet(warning);
  hairWarningLabel->setStyleSheet(warning);

  auto* scroll = new QScrollArea;
  scroll->setWidget(content);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(scroll);
  resize(420, 550);
}

void TirselSceneStatsDialog::updateGeomInfo(const SceneGeometryStats& stats) {
  if (stats == lastStats) return;
  lastStats = stats;
  // One buffer serves all the texts in turn. That works because `show` copies it into a `QString`
  // before the next format overwrites it.
  std::array<char, 1024> text{};
  const auto show = [&text](QLabel* label) { label->setText(QString::fromUtf8(text.data())); };
  kldx::formatBounded(text.data(), static_cast<int>(text.size()),
                      "Unique meshes: %s\nInstanced meshes: %s\nUnique triangles: %s\nInstanced triangles: %s",
                      grouped(stats.uniqueMeshes).data(), grouped(stats.instancedMeshes).data(),
                      grouped(stats.uniqueTriangles).data(), grouped(stats.instancedTriangles).data());
  show(geometryLabel);
  meshWarningLabel->setVisible(stats.meshesWithoutBlas > 0);
  if (stats.meshesWithoutBlas > 0) {
    // The plural ending follows the count: 1 gives "1 mesh", 3 gives "3 meshes".
    kldx::formatBounded(text.data(), static_cast<int>(text.size()), "%d mesh%s (%s triangles) without a valid BLAS.",
                        stats.meshesWithoutBlas, stats.meshesWithoutBlas > 1 ? "es" : "",
                        grouped(stats.trianglesWithoutBlas).data());
    show(meshWarningLabel);
  }
  kldx::formatBounded(text.data(), static_cast<int>(text.size()),
                      "Unique hair systems: %s\nInstanced hair systems: %s\nUnique strands: %s\nInstanced strands: "
                      "%s\nUnique segments: %s\nInstanced segments: %s",
                      grouped(stats.uniqueHairSystems).data(), grouped(stats.instancedHairSystems).data(),
                      grouped(stats.uniqueStrands).data(), grouped(stats.instancedStrands).data(),
                      grouped(stats.uniqueSegments).data(), grouped(stats.instancedSegments).data());
  show(hairLabel);
  hairWarningLabel->setVisible(stats.hairSystemsWithoutBlas > 0);
  if (stats.hairSystemsWithoutBlas > 0) {
    kldx::formatBounded(text.data(), static_cast<int>(text.size()),
                        "%d hair system%s (%s segments) without a valid BLAS.", stats.hairSystemsWithoutBlas,
                        stats.hairSystemsWithoutBlas > 1 ? "s" : "", grouped(stats.segmentsWithoutBlas).data());
    show(hairWarningLabel);
  }
}

// An index outside 0 to 2 is shown as unknown instead of being refused. The scale has six decimals
// so that small units stay readable: 0.01 is shown as 0.010000.
void TirselSceneStatsDialog::updateSceneUnits(const SceneUnitsInfo& units) {
  QString space;
  switch (units.rgbColorSpace) {
    case 0: space = QStringLiteral("CIE"); break;
    case 1: space = QStringLiteral("Linear-sRGB"); break;
    case 2: space = QStringLiteral("ACEScg"); break;
    default: space = tr("<unknown>"); break;
  }
  unitsLabel->setText(tr("Scene scale: %1 meters per scene unit\n").arg(double(units.metersScale), 0, 'f', 6) +
                      tr("RGB color space: %1\n").arg(space));
}

void TirselSceneStatsDialog::setLoadInfo(const QString& text) { loadInfoLabel->setText(text); }

void TirselSceneStatsDialog::setOfflineRenderInfo(const QString& text) { offlineRenderLabel->setText(text); }
