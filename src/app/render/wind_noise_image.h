#pragma once
// The wind's noise texture as the render core takes it: a PNG image.
#include <QByteArray>

// The noise of kldx::windNoiseTexels, encoded as a PNG (empty on failure).
QByteArray windNoisePng();
