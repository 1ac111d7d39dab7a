// File > Import of a USD file in the window on a private X display, with
// the experimental features that make USD files scenes: before the file
// loads, a dialog lists the objects its preview shows and the layers and
// textures it needs, naming the layer that is not there; the objects a
// point instancer places are nested below it, and each mesh says how many
// of its triangles the preview keeps.
#include <gtest/gtest.h>

#include <QDir>
#include <QTreeWidget>
#include <QRegularExpression>
#include <QTemporaryDir>


#include "window_usd_import_fixture.h"

namespace {

class WindowUsdImportTest : public WindowUsdImportFixture {
 protected:
  // A flat mesh of cells x cells quads (two triangles each), indented to
  // sit inside a prim.
  static QByteArray usdaGrid(const char* name, int cells) {
    QByteArray points, counts, indices;
    for (int y = 0; y <= cells; ++y)
      for (int x = 0; x <= cells; ++x)
        points += QString("%1(%2, %3, 0)").arg(points.isEmpty() ? "" : ", ").arg(x).arg(y).toUtf8();
    for (int y = 0; y < cells; ++y) {
      for (int x = 0; x < cells; ++x) {
        const int corner = y * (cells + 1) + x;
        counts += counts.isEmpty() ? "4" : ", 4";
        indices += QString("%1%2, %3, %4, %5")
                       .arg(indices.isEmpty() ? "" : ", ")
                       .arg(corner)
                       .arg(corner + 1)
                       .arg(corner + cells + 2)
                       .arg(corner + cells + 1)
                       .toUtf8();
      }
    }
    return "        def Mesh \"" + QByteArray(name) + "\"\n        {\n            point3f[] points = [" + points +
           "]\n            int[] faceVertexCounts = [" + counts + "]\n            int[] faceVertexIndices = [" +
           indices + "]\n        }\n";
  }
};

TEST_F(WindowUsdImportTest, ImportingAUsdFileListsItsObjectsAndLayersAndNamesTheMissingOne) {
  EXPECT_IN_FRESH_PROCESS(passes([&] {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString scene = folder.filePath("stage.usda");
    writeText(folder.filePath("ground.usda"), "#usda 1.0\n\ndef Xform \"Ground\"\n{\n}\n");
    writeText(scene, "#usda 1.0\n(\n    subLayers = [\n        @./ground.usda@,\n        @./lost_part.usda@\n    ]\n)\n\n"
                     "def Xform \"World\"\n{\n    def Shader \"Wood\"\n    {\n"
                     "        asset inputs:file = @./wood_<UDIM>.png@\n    }\n"
                     "    def Mesh \"Floor\"\n    {\n        point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0)]\n"
                     "        int[] faceVertexCounts = [3]\n        int[] faceVertexIndices = [0, 1, 2]\n    }\n"
                     // A large mesh two levels down, and rocks a point instancer places three times.
                     "    def Scope \"Props\"\n    {\n        def Xform \"Detail\"\n        {\n" +
                         usdaGrid("Big", 20) +
                         "        }\n    }\n"
                         "    def PointInstancer \"Rocks\"\n    {\n"
                         "        rel prototypes = [</World/Rocks/Protos/Rock>]\n"
                         "        int[] protoIndices = [0, 0, 0]\n"
                         "        point3f[] positions = [(0, 0, 0), (5, 0, 0), (10, 0, 0)]\n"
                         "        def Xform \"Protos\"\n        {\n" +
                         usdaGrid("Rock", 4) + "        }\n    }\n}\n");

    QStringList shown;
    // The dependency list, read and closed with its button.
    const auto readDependencies = [&](TirselFileDependenciesDialog& dialog) {
      // Each row, with the rows nested below it indented by two spaces.
      for (int i = 0; i < dialog.rowTree->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = dialog.rowTree->topLevelItem(i);
        shown << item->text(0);
        for (int c = 0; c < item->childCount(); ++c) {
          EXPECT_TRUE(item->isExpanded()) << item->text(0).toStdString();
          shown << QStringLiteral("  ") + item->child(c)->text(0);
        }
      }
      dialog.closeButton->click();
    };
    ASSERT_TRUE(importReadingContents(scene, readDependencies)) << "no dependency list was shown";
    ASSERT_EQ(shown.size(), 7) << shown.join(QLatin1Char('\n')).toStdString();
    // The preview's objects by path: the meshes wherever they sit (the
    // transforms, the scope and the shader make none), the instancer with the
    // rock it places nested below it. The largest mesh is simplified, the
    // small one kept whole, the instanced rock shown as its box.
    EXPECT_EQ(shown[0], QStringLiteral("Object: /World/Floor (Mesh), 1 of 1 triangles shown"));
    const QRegularExpression big(
        QStringLiteral("^Object: /World/Props/Detail/Big \\(Mesh\\), (\\d+) of 800 triangles shown$"));
    const QRegularExpressionMatch bigShown = big.match(shown[1]);
    ASSERT_TRUE(bigShown.hasMatch()) << shown[1].toStdString();
    EXPECT_GT(bigShown.captured(1).toInt(), 0);
    EXPECT_LT(bigShown.captured(1).toInt(), 800);
    EXPECT_EQ(shown[2], QStringLiteral("Object: /World/Rocks (PointInstancer)"));
    EXPECT_EQ(shown[3],
              QStringLiteral("  Object: /World/Rocks/Protos/Rock (Mesh), 12 of 32 triangles shown, placed 3 times"));
    shown.erase(shown.begin(), shown.begin() + 3);
    EXPECT_TRUE(shown[1].startsWith(QStringLiteral("Layer: "))) << shown[1].toStdString();
    EXPECT_TRUE(shown[1].endsWith(QStringLiteral("ground.usda"))) << shown[1].toStdString();
    EXPECT_TRUE(shown[2].endsWith(QStringLiteral("lost_part.usda (missing)"))) << shown[2].toStdString();
    // A tiled texture names many files: listed, not looked up.
    EXPECT_TRUE(shown[3].startsWith(QStringLiteral("Asset: "))) << shown[3].toStdString();
    EXPECT_TRUE(shown[3].endsWith(QStringLiteral("wood_<UDIM>.png"))) << shown[3].toStdString();
  }));
}

}  // namespace
