// Damaged and hostile USD files rendered headless on both translation paths:
// each run takes about what an ordinary stage's does, and what the USD
// layer refused or left out reaches the program's log as a warning naming
// the file; a file that cannot be read fails its load with the reason the
// USD layer gave.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <cstring>
#include <ostream>
#include <vector>

#include "console_render.h"
#include "crate_writer.h"
#include "test_paths.h"

namespace {

const QByteArray kTriangle =
    "def Mesh \"Tri\"\n{\n    uniform token subdivisionScheme = \"none\"\n"
    "    point3f[] points = [(-1, -1, 0), (1, -1, 0), (0, 1, 0)]\n"
    "    int[] faceVertexCounts = [3]\n    int[] faceVertexIndices = [0, 1, 2]\n}\n";

// The sanitizers' shadow memory adds about 0.6 GB to what the program
// itself holds: this limit stands for 1 GB of the program's own.
constexpr std::uint64_t kDamagedRunBytes = std::uint64_t{2} << 30;

// A root layer of a triangle over `sublayer`.
QByteArray triangleOver(const char* sublayer) {
  return QByteArray("#usda 1.0\n(\n    subLayers = [@./") + sublayer + "@]\n)\n" + kTriangle;
}

// A crate file of a triangle whose 64 double-array attributes name one
// compressed array of `count` zeros, the i-th word with `unused(i)` of the
// bits the format leaves unused.
QByteArray crateNamingOneArray(std::uint64_t count, std::uint64_t (*unused)(int)) {
  crate_test::CrateWriter writer("Crafted", "Mesh");
  const std::uint64_t at = writer.CompressedZeros(count);
  writer.Triangle();
  for (int i = 0; i < 64; ++i)
    writer.Attribute("primvars:a" + std::to_string(i), "double[]",
                     crate_test::CrateWord(crate_test::kCrateDouble, at, true, true) | unused(i));
  return QByteArray::fromStdString(writer.Bytes());
}

// A MaterialX document of `materials` materials whose shaders read the end
// of a chain of `chain` nodes: inside one node graph, or at the top level.
QByteArray materialsReadingAChain(int materials, int chain, bool inGraph) {
  QByteArray text = "<?xml version=\"1.0\"?>\n<materialx version=\"1.38\">\n";
  if (inGraph) text += "<nodegraph name=\"NG\">\n";
  for (int i = 0; i < chain; ++i) {
    text += "<add name=\"n" + QByteArray::number(i) + "\" type=\"float\">";
    if (i > 0) text += "<input name=\"in1\" type=\"float\" nodename=\"n" + QByteArray::number(i - 1) + "\" />";
    text += "</add>\n";
  }
  const QByteArray last = "n" + QByteArray::number(chain - 1);
  if (inGraph) text += "<output name=\"out\" type=\"float\" nodename=\"" + last + "\" />\n</nodegraph>\n";
  const QByteArray reads = inGraph ? "nodegraph=\"NG\" output=\"out\"" : "nodename=\"" + last + "\"";
  for (int m = 0; m < materials; ++m) {
    const QByteArray n = QByteArray::number(m);
    text += "<UsdPreviewSurface name=\"S" + n + "\" type=\"surfaceshader\"><input name=\"roughness\" " +
            "type=\"float\" " + reads + " /></UsdPreviewSurface>\n<surfacematerial name=\"M" + n +
            "\" type=\"material\"><input name=\"surfaceshader\" type=\"surfaceshader\" nodename=\"S" + n +
            "\" /></surfacematerial>\n";
  }
  return text + "</materialx>\n";
}

// Eight cycles of three prims through references, inherits and specializes.
QByteArray compositionCycles() {
  QByteArray text = "#usda 1.0\n";
  for (int i = 0; i < 8; ++i) {
    const QByteArray n = QByteArray::number(i);
    text += "def Xform \"A" + n + "\" (references = </B" + n + ">) {}\ndef Xform \"B" + n + "\" (inherits = </C" + n +
            ">) {}\ndef Xform \"C" + n + "\" (specializes = </A" + n + ">) {}\n";
  }
  return text + kTriangle;
}

// A stage declaring `range` metadata over a triangle translated along its
// frames by two samples.
QByteArray movingTriangle(const char* range, const char* lastSample) {
  return QByteArray("#usda 1.0\n(\n    ") + range + "\n)\ndef Xform \"Move\"\n{\n" +
         "    double3 xformOp:translate.timeSamples = { 0: (0, 0, 0), " + lastSample + ": (0.1, 0, 0) }\n" +
         "    uniform token[] xformOpOrder = [\"xformOp:translate\"]\n" + kTriangle + "}\n";
}

// A file the case writes into the home folder, by name.
struct StageFile {
  const char* name;
  QByteArray text;
};

struct DamagedCase {
  const char* name;
  std::vector<StageFile> files;  // the first is opened
  // A line of the log that names the opened file and says this.
  const char* warning;
  // Whether the image must show something lit.
  bool drawn;
};

std::ostream& operator<<(std::ostream& out, const DamagedCase& c) { return out << c.name; }

std::vector<DamagedCase> damagedCases() {
  return {
      // Two files whose models reference each other below themselves: each
      // level would compose twice as many prims as the one above it.
      {"ModelsNestedInEachOtherStopWithAWarning",
       {{"a.usda", "#usda 1.0\n(\n    defaultPrim = \"A\"\n)\ndef Xform \"A\" (\n    references = @./b.usda@</B>\n)\n{\n" +
                       kTriangle + "}\n"},
        {"b.usda", "#usda 1.0\ndef Xform \"B\"\n{\n"
                   "    def Xform \"Left\" (\n        references = @./a.usda@</A>\n    )\n    {\n    }\n"
                   "    def Xform \"Right\" (\n        references = @./a.usda@</A>\n    )\n    {\n    }\n}\n"}},
       "would nest its ancestor </A> inside itself",
       true},
      // A point at 1e38 in a stage without a camera: the framing of its
      // bounds used to put the camera at infinity.
      {"AHugePointWithoutACameraStillRenders",
       {{"huge.usda", "#usda 1.0\n(\n    upAxis = \"Z\"\n)\ndef Mesh \"M\"\n{\n"
                      "    uniform token subdivisionScheme = \"none\"\n"
                      "    point3f[] points = [(0, 0, 0), (1, 0, 0), (0, 1, 0), (1e38, 1e38, 1e38)]\n"
                      "    int[] faceVertexCounts = [3, 3]\n    int[] faceVertexIndices = [0, 1, 2, 1, 2, 3]\n}\n"}},
       nullptr,
       false},
      // A sublayer that is missing and one that is not valid text: both are
      // left out with a warning naming the root file, and the root's own
      // triangle renders.
      {"SublayersThatCannotOpenAreWarnedOf",
       {{"root.usda", "#usda 1.0\n(\n    subLayers = [@missing.usda@, @broken.usda@]\n)\n" + kTriangle},
        {"broken.usda", "#usda 1.0\ndef Mesh \"X\" {\n    point3f[] points = [(0, 0, 0), (1, 0\n}\n"}},
       "broken.usda:4:1:",
       true},
      // 22 KB of crate whose 64 words name one compressed array of
      // 16,777,216 zeros (128 MB): past the layer's budget, the sublayer is
      // refused (the program passed 6 GB in 14 s).
      {"CrateValuesPastTheirBudgetAreRefused",
       {{"root.usda", triangleOver("crafted.usdc")},
        {"crafted.usdc", crateNamingOneArray(std::uint64_t{1} << 24, [](int) { return std::uint64_t{0}; })}},
       "its values decode to more than 67108864 bytes",
       true},
      // Words naming an 8 MB array again by bits the format leaves unused.
      {"CrateWordsSettingUnusedBitsAreRefused",
       {{"root.usda", triangleOver("crafted.usdc")},
        {"crafted.usdc",
         crateNamingOneArray(std::uint64_t{1} << 20, [](int i) { return std::uint64_t(i % 31 + 1) << 56 & (std::uint64_t{0x1F} << 56); })}},
       "sets bits the format leaves unused",
       true},
      // One graph of a 1,000-node chain read by 1,000 materials is written
      // once (the program passed 6 GB and read on after 120 s).
      {"MaterialsSharingOneGraphOpenWithinSeconds",
       {{"root.usda", "#usda 1.0\ndef Scope \"Looks\" (\n    references = @./shared.mtlx@</MaterialX/Materials>\n)\n{\n}\n" +
                          kTriangle},
        {"shared.mtlx", materialsReadingAChain(1000, 1000, true)}},
       nullptr,
       true},
      // 200 materials reaching a 200-node chain of the top level: each would
      // copy it; the document meets its bound and is left out.
      {"MaterialsCopyingOneChainMeetTheirBound",
       {{"root.usda", "#usda 1.0\ndef Scope \"Looks\" (\n    references = @./chain.mtlx@</MaterialX/Materials>\n)\n{\n}\n" +
                          kTriangle},
        {"chain.mtlx", materialsReadingAChain(200, 200, false)}},
       "prims from its",
       true},
      // Eight three-prim cycles of every arc kind (passed 8 GB in 12 s).
      {"CompositionCyclesAreReportedOnce", {{"cycles.usda", compositionCycles()}}, "run in a cycle through", true},
      // A hundred million frames declared for two samples: Hydra synced
      // every frame and never finished loading.
      {"AHundredMillionFramesLoadWithinSeconds",
       {{"frames.usda", movingTriangle("endTimeCode = 100000000", "100000000")}},
       nullptr,
       true},
      {"TimeCodesPastAnyFrameAreRefused",
       {{"insane.usda", movingTriangle("startTimeCode = -1e300\n    endTimeCode = 1e12", "10")}},
       "The startTimeCode -1e+300",
       true},
  };
}

class UsdDamagedStageRender : public console_test::ConsoleRender,
                              public testing::WithParamInterface<DamagedCase> {
 protected:
  void SetUp() override {
    ConsoleRender::SetUp();
    memoryLimitBytes = kDamagedRunBytes;
  }

  // Writes the case's files; the path of the first.
  QString writeFiles(const std::vector<StageFile>& files) const {
    for (const StageFile& f : files) writeText(home.filePath(f.name), f.text);
    return home.filePath(files.front().name);
  }

  // Renders `scene` through the chosen path; the exit code, the output and
  // the log in `out` and `logged`.
  int renderOn(bool hydra, const QString& scene, const QString& image, QByteArray& out, QByteArray& logged) const {
    qputenv("KELO_USD_HYDRA_TRANSLATOR", hydra ? "1" : "0");
    QFile::remove(home.filePath("data/Morvo/Pellorn/debug_log.txt"));
    const int code = render(scene, image, out);
    logged = log();
    qunsetenv("KELO_USD_HYDRA_TRANSLATOR");
    return code;
  }
  // How long Hydra's path takes over an ordinary stage, the triangle alone,
  // which a damaged stage's runs are held to a ratio of: the thousand
  // materials sharing one graph take four times as long under the
  // sanitizers, the faults these cases stand for took minutes or never
  // ended.
  qint64 ordinaryRunMs() const {
    const QString scene = home.filePath("ordinary.usda");
    writeText(scene, "#usda 1.0\n" + kTriangle);
    QByteArray out, logged;
    EXPECT_EQ(renderOn(true, scene, home.filePath("ordinary.png"), out, logged), 0) << out.toStdString();
    return lastRunMs;
  }
  static constexpr int kTimesOrdinary = 10;
};

// The log's warning lines.
QList<QByteArray> warnings(const QByteArray& log) {
  QList<QByteArray> found;
  for (const QByteArray& line : log.split('\n'))
    if (line.contains("[Wrn]")) found.push_back(line);
  return found;
}

TEST_P(UsdDamagedStageRender, RendersWithinSecondsAndLogsWhatItLeftOut) {
  const DamagedCase& c = GetParam();
  const QString scene = writeFiles(c.files);
  const qint64 ordinaryMs = ordinaryRunMs();
  for (const bool hydra : {true, false}) {
    const char* path = hydra ? "hydra" : "direct";
    const QString image = home.filePath(QString("%1.png").arg(path));
    QByteArray out, logged;
    ASSERT_EQ(renderOn(hydra, scene, image, out, logged), 0) << path << out.toStdString();
    expectRunWithin(kTimesOrdinary, ordinaryMs, path);
    const QImage picture(image);
    ASSERT_FALSE(picture.isNull()) << path;
    if (c.drawn) {
      int lit = 0;
      for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) lit = std::max(lit, qGray(picture.pixel(x, y)));
      EXPECT_GT(lit, 30) << path << ": nothing is drawn";
    }
    if (!c.warning) continue;
    const QByteArray named = QFile::encodeName(QString(c.files.front().name));
    bool said = false;
    for (const QByteArray& line : warnings(logged)) said = said || (line.contains(named) && line.contains(c.warning));
    EXPECT_TRUE(said) << path << ": no warning naming " << c.files.front().name << " says '" << c.warning << "'\n"
                      << warnings(logged).join('\n').toStdString();
    // Nothing of the USD layer's own goes to standard error past the log.
    EXPECT_FALSE(out.contains("Warning in ")) << path << out.toStdString();
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, UsdDamagedStageRender, testing::ValuesIn(damagedCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A root layer that is not valid text fails its load: the console names the
// parser's reason (file, line and what was expected), not an empty one.
TEST_F(UsdDamagedStageRender, AFileThatDoesNotParseFailsWithItsReason) {
  const QString scene = writeFiles({{"bad.usda", "#usda 1.0\ndef Mesh \"A\" {\n  point3f[] points = [(0,0,0), (1,0\n}\n"}});
  QByteArray out, logged;
  EXPECT_NE(renderOn(true, scene, home.filePath("bad.png"), out, logged), 0);
  EXPECT_TRUE(out.contains("Parser error at")) << out.toStdString();
  EXPECT_TRUE(out.contains("bad.usda:4:1: expected ','")) << out.toStdString();
  EXPECT_FALSE(out.contains("Runtime error in")) << out.toStdString();
}

// 16 random bytes written over a crate file's point array (the shared
// ball's): its points may be anything, NaN and 1e38 among them, and the
// render still finishes.
TEST_F(UsdDamagedStageRender, RandomBytesInACratePointArrayStillRender) {
  QFile source(QString(PELLORN_USD_DATA) + "/crate/v0.7.0_Ball.maya.usd");
  ASSERT_TRUE(source.open(QIODevice::ReadOnly));
  QByteArray crate = source.readAll();
  // The ball's points: 382 float triples from byte 696 on (the array's
  // count at 688), as the shared checker lists them.
  constexpr int kPoints = 696;
  ASSERT_GT(crate.size(), kPoints + 12 * 382);
  const unsigned char noise[16] = {0xf3, 0x7f, 0xff, 0xff, 0x00, 0x00, 0xc0, 0x7f,
                                   0x99, 0xf6, 0x96, 0x7e, 0x12, 0x34, 0x80, 0xff};
  for (const int at : {kPoints + 12 * 34, kPoints + 12 * 200}) std::memcpy(crate.data() + at, noise, sizeof noise);
  const QString scene = home.filePath("noisy_ball.usd");
  writeText(scene, crate);
  const qint64 ordinaryMs = ordinaryRunMs();
  for (const bool hydra : {true, false}) {
    QByteArray out, logged;
    EXPECT_EQ(renderOn(hydra, scene, home.filePath("noisy.png"), out, logged), 0) << out.toStdString();
    expectRunWithin(kTimesOrdinary, ordinaryMs, hydra ? "hydra" : "direct");
  }
}

}  // namespace
