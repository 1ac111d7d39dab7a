// A console render says how far it is: without -quiet, each whole percent
// of the job and its end as "Job N.NN% done..." on standard output; with it,
// nothing of the kind.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include "free_ports.h"
#include "pellorn_process.h"

namespace {

constexpr char kLitPlane[] = R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 5]}, "fov": 0.9}},
{"type": "LightDome", "name": "sky", "params": {"color": {"acolor": [1, 1, 1, 1]}, "intensity": 1.0}},
{"type": "GeomStaticMesh", "name": "plane", "params": {"vertices": {"vectors": [[-2, -2, 0], [2, -2, 0], [2, 2, 0], [-2, 2, 0]]}, "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
{"type": "Node", "name": "plane_node", "params": {"geometry": {"plugin": "plane"}, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}}
]}
)";

// The percentages of the progress lines in `out`, in order.
QList<double> progressPercents(const QByteArray& out) {
  static const QRegularExpression line(QStringLiteral("^Job (\\d+\\.\\d\\d)% done\\.\\.\\.$"),
                                       QRegularExpression::MultilineOption);
  QList<double> percents;
  for (auto it = line.globalMatch(QString::fromUtf8(out)); it.hasNext();) percents.append(it.next().captured(1).toDouble());
  return percents;
}

class ConsoleProgress : public PellornProcess {};

TEST_F(ConsoleProgress, StillsAndSequencesPrintTheirPercentUnlessQuiet) {
  QFile scene(home.filePath("plane.klscene"));
  ASSERT_TRUE(scene.open(QIODevice::WriteOnly));
  scene.write(kLitPlane);
  scene.close();
  struct Case {
    const char* name;
    QStringList options;
    bool printed;
  };
  for (const Case& c : {Case{"still", {}, true}, Case{"quiet still", {"-quiet"}, false},
                        Case{"two-frame sequence", {"-frameRange=0-1"}, true}}) {
    SCOPED_TRACE(c.name);
    QByteArray out;
    ASSERT_EQ(run(console(),
                  freePortOptions() + QStringList{"-headless", "-sceneFile", scene.fileName(), "-outputFile",
                                                  home.filePath("out.png"), "-outputWidth=32", "-outputHeight=24",
                                                  "-samples=4"} +
                      c.options,
                  &out, nullptr, 4 * runLimitMs),
              0)
        << out.toStdString();
    const QList<double> percents = progressPercents(out);
    if (!c.printed) {
      EXPECT_TRUE(percents.isEmpty()) << out.toStdString();
      EXPECT_FALSE(out.contains("% done...")) << out.toStdString();
      continue;
    }
    ASSERT_GE(percents.size(), 2) << out.toStdString();
    EXPECT_LT(percents.front(), 100.0);
    EXPECT_EQ(percents.back(), 100.0);
    EXPECT_EQ(percents.count(100.0), 1) << out.toStdString();
    // Each line is at least a percent past the one before it, or the end.
    for (qsizetype i = 1; i < percents.size(); ++i)
      EXPECT_TRUE(percents[i] == 100.0 || percents[i] >= percents[i - 1] + 1.0) << out.toStdString();
  }
}

}  // namespace
