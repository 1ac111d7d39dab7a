// The application's per-frame step of the scene test runner: what it hands
// the runner comes from the renderer.

#include <QDir>
#include <QFile>

#include "app_fixture.h"

namespace {

QByteArray readSuiteStepFile(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TEST_F(AppTest, ASuiteRowCarriesTheRenderersLoadTimeAndMemory) {
  // Ten measured frames after a warm-up of two.
  QFile suite(dir.filePath("suite.kldx"));
  ASSERT_TRUE(suite.open(QIODevice::WriteOnly));
  suite.write(R"({"tests": {"base_path": ")" + dir.path().toUtf8() + R"(", "results_file": "perf.csv",
      "force_reload": 0, "test_cases": [{"name": "one", "klscene": "s.klscene", "kldx": "a.kldx",
                                         "samples_mult": 0.1}]}})");
  suite.close();
  TirselApp& a = makeApp(false, [](FakeRenderer& renderer) {
    renderer.figures.loadSeconds = 2.5f;
    renderer.figures.memoryBytes = 3 * 1048576;
  });
  ASSERT_TRUE(a.onFileOpen(suite.fileName()));
  tickUntilExit();
  ASSERT_EQ(a.requestedExit(), 0);
  const QByteArray csv = readSuiteStepFile(dir.filePath("perf.csv"));
  EXPECT_TRUE(csv.contains("\none, 2.5, 3.00 M, 0.000, ")) << csv.toStdString();
}

}  // namespace
