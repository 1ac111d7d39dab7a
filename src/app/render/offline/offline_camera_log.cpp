/*
 * Decides from an environment value whether camera lines are wanted, and formats one such line
 * from a frame number and a transform.
 */
#include "app/render/offline/offline_camera_log.h"

#include <cstdio>

bool offlineCameraDumpRequested(const QByteArray& value) { return !value.isEmpty() && value != "0"; }

std::string offlineCameraTransformText(int frame, const KUtils::Transform& t) {
  const KUtils::Matrix& m = t.m;
  // The formatting is bounded by this size: a longer line would be cut off but still terminated,
  // so the returned string is valid.
  char text[512];
  std::snprintf(text, sizeof text, "camera transform for frame %d: %f %f %f %f %f %f %f %f %f %f %f %f", frame,
                static_cast<double>(m.c0.x), static_cast<double>(m.c1.x), static_cast<double>(m.c2.x),
                static_cast<double>(t.offset.x), static_cast<double>(m.c0.y), static_cast<double>(m.c1.y),
                static_cast<double>(m.c2.y), static_cast<double>(t.offset.y), static_cast<double>(m.c0.z),
                static_cast<double>(m.c1.z), static_cast<double>(m.c2.z), static_cast<double>(t.offset.z));
  return text;
}
