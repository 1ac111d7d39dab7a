#pragma once
// The render camera's place in every finished offline frame, logged on
// request (KLDX_DUMP_OFFLINE_CAMERA) for comparing renders.

#include <QByteArray>

#include <string>

#include "kutils/maths/vector.h"

// Anything but an empty value and "0" asks for the lines.
bool offlineCameraDumpRequested(const QByteArray& value);
// "camera transform for frame <frame>: " and the transform's three rows of
// four (the rotation's row, then the position's component).
std::string offlineCameraTransformText(int frame, const KUtils::Transform& transform);
