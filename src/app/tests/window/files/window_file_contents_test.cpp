// File > Import of a USD file with long paths in the window on a private X
// display, with the experimental features that make USD files scenes: the
// File Contents list it shows before the load holds each row whole, the
// list scrolling sideways where the dialog is narrower than its rows.
#include <gtest/gtest.h>

#include <QDir>
#include <QScreen>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "window_usd_import_fixture.h"

namespace {

using WindowFileContentsTest = WindowUsdImportFixture;

TEST_F(WindowFileContentsTest, EveryRowOfALongPathedFileShowsWhole) {
  EXPECT_IN_FRESH_PROCESS(passes([&] {
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString deep = QStringLiteral("layers_of_the_north_wing_second_floor_kitchen_and_dining_area");
    ASSERT_TRUE(QDir(folder.path()).mkpath(deep));
    writeText(folder.filePath(deep + "/cabinet_doors_and_handles_left_of_the_window.usda"),
              "#usda 1.0\n\ndef Xform \"Doors\"\n{\n}\n");
    const QString scene = folder.filePath("apartment.usda");
    writeText(scene, "#usda 1.0\n(\n    subLayers = [\n        @./" + deep.toUtf8() +
                         "/cabinet_doors_and_handles_left_of_the_window.usda@\n    ]\n)\n\n"
                         "def Xform \"World\"\n{\n    def Xform \"North_wing_second_floor_kitchen\"\n    {\n"
                         "        def Xform \"Cabinets_on_the_wall_left_of_the_window\"\n        {\n"
                         // Wider than the screen: the list scrolls to its end.
                         "        def Xform \"Fittings_and_fixtures_of_the_upper_row_of_cabinets_along_the_north_wall\"\n"
                         "        {\n"
                         "        def Xform \"Brushed_steel_hardware_ordered_in_spring_and_fitted_by_the_joiner\"\n"
                         "        {\n"
                         "            def Mesh \"Door_handle_of_the_upper_cabinet_number_one\"\n            {\n"
                         "                point3f[] points = [(0, 0, 0), (1, 0, 0), (1, 1, 0)]\n"
                         "                int[] faceVertexCounts = [3]\n"
                         "                int[] faceVertexIndices = [0, 1, 2]\n"
                         "            }\n        }\n        }\n        }\n    }\n}\n");

    int rows = 0;
    // The list, read and closed with its button.
    const auto readContents = [&rows](TirselFileDependenciesDialog& dialog) {
      QTreeWidget& tree = *dialog.rowTree;
      QCoreApplication::processEvents();
      const int column = tree.columnWidth(0);
      const int viewport = tree.viewport()->width();
      for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        ++rows;
        const QString text = (*it)->text(0);
        // The row's text from its indented start, its icon none.
        const QRect shown = tree.visualItemRect(*it);
        const int needed = tree.fontMetrics().horizontalAdvance(text);
        EXPECT_LE(needed, shown.width()) << text.toStdString() << " in " << shown.width() << " px";
        EXPECT_LE(shown.right() + tree.horizontalScrollBar()->value(), column) << text.toStdString();
      }
      // The object's row is wider than the screen: a bar reaches its end.
      const QScrollBar* sideways = tree.horizontalScrollBar();
      EXPECT_GT(column, viewport);
      EXPECT_TRUE(sideways->isVisible()) << "rows wider than the list, and no bar to reach their ends";
      EXPECT_GE(sideways->maximum(), column - viewport);
      EXPECT_LE(dialog.width(), dialog.screen()->availableGeometry().width());
      dialog.closeButton->click();
    };
    ASSERT_TRUE(importReadingContents(scene, readContents)) << "no File Contents list was shown";
    EXPECT_GE(rows, 2);
  }));
}

}  // namespace
