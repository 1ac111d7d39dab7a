// The application's face of video recording, which AppVideo carries out.
#include "app/tirsel_app.h"

// Passes on AppVideo's result, so the caller can tell a refused start.
bool TirselApp::startVideoEncoding(bool useEngineResolution, const QString& fileName, bool generateFilename) {
  return appVideo->startVideoEncoding(useEngineResolution, fileName, generateFilename);
}

// Same request as startVideoEncoding() with the result dropped: a caller that must know of a
// failure uses that one.
void TirselApp::startEncoding(bool useEngineResolution, const QString& fileName, bool generateName) {
  appVideo->startVideoEncoding(useEngineResolution, fileName, generateName);
}

void TirselApp::onStartAnimPreviz(const QString& fileName, bool generateFilename) {
  appVideo->onStartAnimPreviz(fileName, generateFilename);
}

