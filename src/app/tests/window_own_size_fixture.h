#pragma once
// The window on the private display at its own size, and the viewport at
// the render resolution the window gives it by default: of the settings
// only the denoiser is chosen, the one this machine runs, so that start-up
// has no fall-back to note, and what a test adds.

#include "window_app_fixture.h"

class WindowOwnSizeTest : public WindowAppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    ASSERT_TRUE(QGuiApplication::platformName() == QLatin1String("xcb")) << "no private X display";
    QDir().mkpath(QFileInfo(pellornIniPath()).path());
    QFile ini(pellornIniPath());
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Preferences]\ndenoiserChoice=1\n" + moreSettings());
    ini.close();
    acceptAgreements();
    ASSERT_TRUE(startApp());
    window = mainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(renderer);
  }
  // Further lines of the settings file the program starts with.
  virtual QByteArray moreSettings() const { return {}; }
};
