#pragma once
// A smooth unit sphere as the parameters of a scene's GeomStaticMesh, for
// the headless renders of round objects.

#include <QString>
#include <QStringList>

#include <cmath>

// A smooth unit sphere: its positions (also its normals) and faces.
inline QString smoothSphereMesh() {
  constexpr int kRings = 48, kSegments = 96;
  QStringList points, faces;
  for (int r = 0; r <= kRings; ++r) {
    const double theta = M_PI * r / kRings;
    for (int s = 0; s <= kSegments; ++s) {
      const double phi = 2 * M_PI * s / kSegments;
      points << QStringLiteral("[%1, %2, %3]")
                    .arg(std::sin(theta) * std::cos(phi), 0, 'f', 6)
                    .arg(std::sin(theta) * std::sin(phi), 0, 'f', 6)
                    .arg(std::cos(theta), 0, 'f', 6);
    }
  }
  for (int r = 0; r < kRings; ++r) {
    for (int s = 0; s < kSegments; ++s) {
      const int a = r * (kSegments + 1) + s, b = a + kSegments + 1;
      faces << QStringLiteral("%1, %2, %3, %3, %4, %1").arg(a).arg(b).arg(b + 1).arg(a + 1);
    }
  }
  const QString list = points.join(", "), indices = faces.join(", ");
  return QStringLiteral(
             R"({"vertices": {"vectors": [%1]}, "normals": {"vectors": [%1]}, "faces": {"ints": [%2]}, "faceNormals": {"ints": [%2]}})")
      .arg(list, indices);
}
