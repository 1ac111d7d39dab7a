// A configuration file's animation state through the console program: the
// time it records is where a still of its scene shows the animation (the
// keyed quad at the end of its way, not at its start).
#include <gtest/gtest.h>

#include <QFile>
#include <QImage>

#include "free_ports.h"
#include "keyed_quad_scene.h"
#include "pellorn_process.h"

namespace {

class ConfigAnimationStateProcess : public PellornProcess {
 protected:
  void write(const QString& name, const QByteArray& text) {
    QFile file(home.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text);
  }
  // A still of the keyed scene at 48 x 48, with the configuration `config`
  // when one is named; where its quad stands.
  RedQuad still(const QString& name, const QString& config = {}) {
    QStringList arguments = freePortOptions() + QStringList{"-headless", "-sceneFile",
                          home.filePath("keyed.klscene"), "-outputFile", home.filePath(name),
                          "-outputWidth=48", "-outputHeight=48", "-samples=4"};
    if (!config.isEmpty()) arguments << "-configFile" << home.filePath(config);
    QByteArray out;
    EXPECT_EQ(run(console(), arguments, &out, nullptr, 4 * runLimitMs), 0) << out.toStdString();
    const QImage image(home.filePath(name));
    EXPECT_FALSE(image.isNull()) << out.toStdString();
    return redQuad(image);
  }
};

TEST_F(ConfigAnimationStateProcess, TheRecordedTimeIsWhereAStillOfTheSceneShowsTheAnimation) {
  ASSERT_NO_FATAL_FAILURE(write("keyed.klscene", kKeyedScene));
  // Frame 10 of 24 a second: the end of the quad's way.
  ASSERT_NO_FATAL_FAILURE(write("end.pellorn", R"({"version": 12, "additional_options": {
      "anim_current_time": 0.4166666666666667, "anim_mult_playback_speed": 0.5}})"));
  const RedQuad start = still("start.png");
  const RedQuad end = still("end.png", "end.pellorn");
  EXPECT_LT(start.column, 0.3);
  EXPECT_GT(end.column, 0.6) << "the still shows the time the file records";
  // The camera backed away with the keys too: the quad is smaller.
  EXPECT_LT(end.share, start.share * 0.5);
}

}  // namespace
