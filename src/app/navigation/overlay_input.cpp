/*
 * Converts Qt mouse, wheel and key events into the overlay's own structs, each result built from a
 * single event with no state kept between calls.
 */
#include "app/navigation/overlay_input.h"

std::optional<OverlayMouseEvent> overlayMouseEvent(const QMouseEvent& event) {
  OverlayMouseEvent out;
  out.x = static_cast<float>(event.position().x());
  out.y = static_cast<float>(event.position().y());
  const QEvent::Type type = event.type();
  // A move leaves the struct's default kind in place, so that default has to mean a move. Qt
  // reports no button for moves, so the switch below would drop them.
  if (type == QEvent::MouseMove) return out;
  const bool press = type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick;
  // Past this check, anything that is not a press is a release.
  if (!press && type != QEvent::MouseButtonRelease) return std::nullopt;
  switch (event.button()) {
    case Qt::LeftButton:
      out.kind = press ? OverlayMouseEvent::LeftPress : OverlayMouseEvent::LeftRelease;
      return out;
    case Qt::RightButton:
      out.kind = press ? OverlayMouseEvent::RightPress : OverlayMouseEvent::RightRelease;
      return out;
    case Qt::MiddleButton:
      out.kind = press ? OverlayMouseEvent::MiddlePress : OverlayMouseEvent::MiddleRelease;
      return out;
    default:
      return std::nullopt;
  }
}

OverlayMouseEvent overlayWheelEvent(const QWheelEvent& event) {
  OverlayMouseEvent out;
  out.kind = OverlayMouseEvent::Wheel;
  out.x = static_cast<float>(event.position().x());
  out.y = static_cast<float>(event.position().y());
  // Integer division drops the remainder: 240 gives 2 and -180 gives -1.
  out.delta = event.angleDelta().y() / 120;
  return out;
}

OverlayKeyEvent overlayKeyEvent(const QKeyEvent& event) {
  OverlayKeyEvent out;
  out.key = event.key();
  // Any type other than KeyRelease counts as a press.
  out.type = event.type() == QEvent::KeyRelease ? OverlayKeyEvent::kKeyRelease : OverlayKeyEvent::kKeyPress;
  out.modifiers = static_cast<uint32_t>(event.modifiers().toInt());
  out.text = event.text().toStdU16String();
  return out;
}
