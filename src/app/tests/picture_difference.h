#pragma once
// How far apart two pictures look: the mean difference in grey levels of
// their cells, each picture averaged down to `columns` x `rows` cells,
// which averages the noise of few samples and the blur of a smaller
// render away.

#include <QImage>

#include <cstdlib>

inline double cellDifference(const QImage& a, const QImage& b, int columns = 32, int rows = 18) {
  const auto cells = [columns, rows](const QImage& picture) {
    return picture.convertToFormat(QImage::Format_RGB32)
        .scaled(columns, rows, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  };
  const QImage x = cells(a);
  const QImage y = cells(b);
  double sum = 0.0;
  for (int j = 0; j < rows; ++j)
    for (int i = 0; i < columns; ++i) sum += std::abs(qGray(x.pixel(i, j)) - qGray(y.pixel(i, j)));
  return sum / (columns * rows);
}
