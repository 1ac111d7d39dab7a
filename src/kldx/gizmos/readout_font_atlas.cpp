#include "kldx/gizmos/readout_font_atlas.h"

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QRectF>

namespace kldx {

namespace {

// Pixel sizes at which the capitals fill the 10-pixel line and the lower
// case its 11 pixels with their descenders.
constexpr int kReadoutFontPixels = 12;

void drawReadoutFrame(QImage& atlas, int corner) {
  // A dark, mostly opaque panel inside a one-pixel light border.
  const QColor inside(24, 24, 24, 210);
  const QColor border(190, 190, 190, 255);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const bool edge = x == 0 || y == 0 || x == 15 || y == 15;
      atlas.setPixelColor(corner + x, corner + y, edge ? border : inside);
    }
  }
}

}  // namespace

QImage drawReadoutFontAtlas(const GizmoReadout& readout, const QString& family) {
  const int side = static_cast<int>(readout.atlasSize);
  QImage atlas(side, side, QImage::Format_RGBA8888);
  atlas.fill(Qt::transparent);
  QFont font(family);
  font.setPixelSize(kReadoutFontPixels);
  // Hard edges: the text pass keeps texels of at least half coverage.
  font.setStyleStrategy(QFont::NoAntialias);
  {
    QPainter painter(&atlas);
    painter.setFont(font);
    painter.setPen(Qt::white);
    for (const auto& [c, g] : readout.glyphs) {
      if (g.width <= 0 || c == '\n' || c == ' ') continue;
      const QRectF cell(g.x, g.y, g.width, g.height);
      painter.setClipRect(cell);
      const QString text(QChar(static_cast<unsigned char>(c)));
      // Centred in the cell, standing on the cell's baseline.
      const qreal advance = painter.fontMetrics().horizontalAdvance(text);
      painter.drawText(QPointF(g.x + (g.width - advance) / 2.0, g.y + g.height - g.descent), text);
    }
  }
  drawReadoutFrame(atlas, static_cast<int>(GizmoReadout::kFrameAtlasCorner));
  return atlas;
}

}  // namespace kldx
