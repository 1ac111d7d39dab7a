#pragma once
// The readout's font atlas drawn with Qt's painter: every character of the
// readout's glyph table in white into exactly its rectangle, its baseline
// `descent` pixels above the rectangle's bottom, and the panel's frame as a
// 16 x 16 nine-slice at (240, 240). Needs a QGuiApplication (the offscreen
// platform serves) for the fonts.
#include <QImage>
#include <QString>

#include "kldx/gizmos/gizmo_readout.h"

namespace kldx {

inline constexpr const char* kReadoutFontFamily = "DejaVu Sans";

// A 256 x 256 RGBA8 image, transparent where nothing is drawn.
QImage drawReadoutFontAtlas(const GizmoReadout& readout, const QString& family = kReadoutFontFamily);

}  // namespace kldx
