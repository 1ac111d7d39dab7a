// A configuration file's render options outside their declared ranges, as
// the console loads them: each is held to its range with a warning naming
// it, so a still with a hundred million light-tree samples or bounces
// renders in the time its range allows.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>

#include <vector>

#include "headless_scene_render.h"

namespace {

// A closed box lit by a lamp inside: every bounce finds a wall.
const QByteArray kClosedRoom = QByteArrayLiteral(R"({"format": "klscene", "version": 1, "plugins": [
{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
{"type": "RenderView", "name": "camera", "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}, "fov": 1.2}},
{"type": "LightOmni", "name": "lamp", "params": {"intensity": 20, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0.5, 0.5, 0.5]}}},
{"type": "LightOmni", "name": "lamp2", "params": {"intensity": 20, "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, -0.5, 0.5, 0.5]}}},
{"type": "BRDFKeloMtl", "name": "wall_brdf", "params": {"diffuse": {"acolor": [0.9, 0.9, 0.9, 1]}}},
{"type": "MtlSingleBRDF", "name": "wall", "params": {"brdf": {"plugin": "wall_brdf"}}},
{"type": "GeomStaticMesh", "name": "box", "params": {"vertices": {"vectors": [[-2, -2, -2], [2, -2, -2], [-2, 2, -2], [2, 2, -2], [-2, -2, 2], [2, -2, 2], [-2, 2, 2], [2, 2, 2]]},
 "faces": {"ints": [0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1, 2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3]}}},
{"type": "Node", "name": "room", "params": {"geometry": {"plugin": "box"}, "material": {"plugin": "wall"}}}]})");

class OptionRanges : public HeadlessSceneRender {};

struct OutOfRange {
  const char* option;
  const char* value;
  const char* held;  // the range's end the warning names as used
};

TEST_F(OptionRanges, OptionsPastTheirRangesAreHeldToThemWithAWarningNamingThem) {
  const QString scene = sceneFile(kClosedRoom);
  // The ends of the ranges given as they are: what a held option may cost.
  QElapsedTimer clock;
  clock.start();
  QByteArray out;
  ASSERT_EQ(renderInto(configFileFor(scene, R"("light_tree_num_samples": 16, "num_gi_bounces": 4, )"
                                            R"("global_bump_mult": 10)"),
                       home.filePath("ends.png"), 1, {}, &out, 32, 18),
            0)
      << out.toStdString();
  const qint64 endsMs = clock.elapsed();
  for (const OutOfRange& c : {OutOfRange{"light_tree_num_samples", "100000000", "16"},
                              OutOfRange{"num_gi_bounces", "100000000", "4"},
                              OutOfRange{"num_total_bounces", "-5", "1"},
                              OutOfRange{"global_bump_mult", "1e9", "10"}}) {
    SCOPED_TRACE(c.option);
    const QString config = configFileFor(scene, QStringLiteral(R"("%1": %2)").arg(c.option, c.value));
    clock.restart();
    ASSERT_EQ(renderInto(config, home.filePath(QStringLiteral("%1.png").arg(c.option)), 1, {}, &out, 32, 18), 0)
        << out.toStdString();
    // A ratio: the machine's load lengthens both runs alike.
    EXPECT_LT(clock.elapsed(), 4 * endsMs) << "the ranges' ends took " << endsMs << " ms";
    QFile log(settingsFolder() + "/debug_log.txt");
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains(
        QStringLiteral("Configuration member options.%1 is outside its range").arg(c.option).toUtf8()));
    EXPECT_TRUE(text.contains(QStringLiteral("; %1 is used").arg(c.held).toUtf8()));
  }
}

}  // namespace
