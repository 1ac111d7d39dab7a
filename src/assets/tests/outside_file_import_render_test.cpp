// Files an import opens that are not regular files: a pipe named as the
// interchange file fails the run at once with its reason; a pipe as its
// material library or as the asset file map beside it is refused, logged,
// and the file renders without it. None of them is waited for.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QFile>

#include <string>

#include "console_render.h"
#include "interchange_files.h"

namespace {

class OutsideFileImport : public console_test::ConsoleRender {};

TEST_F(OutsideFileImport, APipeAmongTheFilesAnImportOpensIsRefusedAtOnce) {
  struct Case {
    const char* pipe;     // made a FIFO
    const char* opened;   // the file the run opens
    int exitCode;
    const char* logged;
  };
  const Case cases[] = {
      {"piped.obj", "piped.obj", 1, "not a regular file"},
      {"lib.mtl", "cube.obj", 0, "lib.mtl not read: not a regular file"},
      {"cube.klfiles", "cube.obj", 0, "Error loading .klfiles file"},
  };
  writeText(home.filePath("cube.obj"), QByteArray::fromStdString(interchange_test::objCube("lib.mtl", {"red"})));
  // The cube with neither its library nor a map beside it.
  QByteArray out;
  ASSERT_EQ(render(home.filePath("cube.obj"), home.filePath("plain.png"), out), 0) << out.toStdString();
  const qint64 plainMs = lastRunMs;
  for (const Case& c : cases) {
    const QString pipe = home.filePath(c.pipe);
    ASSERT_EQ(::mkfifo(pipe.toUtf8().constData(), 0600), 0) << c.pipe;
    const QString image = home.filePath("o.png");
    QFile::remove(image);
    EXPECT_EQ(render(home.filePath(c.opened), image, out), c.exitCode) << c.pipe << out.toStdString();
    expectRunWithin(4, plainMs, c.pipe);
    EXPECT_EQ(QFile::exists(image), c.exitCode == 0) << c.pipe;
    EXPECT_TRUE(log().contains(c.logged)) << c.pipe << log().toStdString();
    ASSERT_TRUE(QFile::remove(pipe));
  }
}

}  // namespace
