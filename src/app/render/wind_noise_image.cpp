/*
 * Generates the square RGBA noise texels and compresses them in memory to PNG bytes.
 */
#include "app/render/wind_noise_image.h"

#include <QBuffer>
#include <QImage>

#include <vector>

#include "kldx/scene/environment/wind_noise.h"

QByteArray windNoisePng() {
  const std::vector<uint8_t> texels = kldx::windNoiseTexels(kldx::kWindNoiseSide);
  // QImage borrows the texels without copying them, so the vector has to outlive the save.
  const QImage image(texels.data(), kldx::kWindNoiseSide, kldx::kWindNoiseSide, 4 * kldx::kWindNoiseSide,
                     QImage::Format_RGBA8888);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  if (!image.save(&buffer, "PNG")) return {};
  return png;
}
