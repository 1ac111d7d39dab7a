// The kit's tests run on one offscreen application with the program's dark
// palette, as the process entry installs it.

#include <gtest/gtest.h>

#include <QApplication>

#include "gui/widgets/theme/dark_palette.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  QApplication::setPalette(makeDarkPalette());
  return RUN_ALL_TESTS();
}
