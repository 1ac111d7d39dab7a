#pragma once
// The viewport's toolkit events as the in-viewport overlay takes them.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <optional>

#include "kldx/device/tirsel_gui.h"

// Press and double click as press, release, move; none for another kind or
// a button the overlay has none of.
std::optional<OverlayMouseEvent> overlayMouseEvent(const QMouseEvent& event);
// The wheel's vertical angle in notches (the angle divided by 120).
OverlayMouseEvent overlayWheelEvent(const QWheelEvent& event);
OverlayKeyEvent overlayKeyEvent(const QKeyEvent& event);
