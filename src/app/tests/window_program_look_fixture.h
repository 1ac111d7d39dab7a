#pragma once
// The window on a private X display in the program's own look (its style
// sheet and dark palette), as a person sees it; the look goes with the
// suite.

#include <QApplication>
#include <QStyle>

#include "app/process_entry.h"
#include "window_app_fixture.h"

class WindowProgramLookTest : public WindowAppTest {
 protected:
  static void SetUpTestSuite() {
    WindowAppTest::SetUpTestSuite();
    applyProgramLook(*qApp);
  }
  static void TearDownTestSuite() {
    qApp->setStyleSheet(QString());
    QApplication::setPalette(QApplication::style()->standardPalette());
    WindowAppTest::TearDownTestSuite();
  }
};
