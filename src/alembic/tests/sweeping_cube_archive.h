#pragma once
// A test archive for the programs' playback: a cube of edge 200 crossing
// the picture from left to right over its samples, and where it stands in a
// picture.
#include <QImage>

#include <string>

namespace sweeping_cube {

// Writes the archive to `path`: `samples` samples, `fps` a second from time
// 0, sample k at x = -300 + 600 k / (samples - 1). False when it cannot be
// written.
bool write(const std::string& path, int samples, double fps);

// The mean column (0 left, 1 right) of the pixels that differ from their
// row's most common grey (the background's), in the row where most do (the
// row through the cube); -1 when none does.
double column(const QImage& picture);

}  // namespace sweeping_cube
