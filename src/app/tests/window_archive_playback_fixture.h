#pragma once
// The window on a private X display with the playback's archive: where its
// cube shows in the viewport, the animation bar's Play button, and the
// program run until something holds.

#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QToolButton>

#include <functional>

#include "gui/animation_bar.h"
#include "sweeping_cube_archive.h"
#include "window_app_fixture.h"

class WindowArchivePlaybackTest : public WindowAppTest {
 protected:
  // Where the cube stands in the viewport's picture (-1 while none shows).
  double cubeColumn() const { return sweeping_cube::column(window->viewport()->frame()); }
  // Runs the program until `done` holds, for at most `ms` milliseconds;
  // whether it came to hold.
  bool runUntil(const std::function<bool()>& done, int ms = 30000) {
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) runFor(20);
    return done();
  }
  QToolButton* playButton() const {
    AnimationBar* bar = window->animationControls();
    if (!bar) return nullptr;
    for (QToolButton* button : bar->findChildren<QToolButton*>())
      if (button->defaultAction() == bar->playAction()) return button;
    return nullptr;
  }
};
