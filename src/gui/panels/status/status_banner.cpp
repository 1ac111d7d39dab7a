/*
 * Turns a set of state bits into the look of the viewport frame and the status tag. An update
 * changes the bits, picks one word, colour and border by a fixed precedence, writes them to the
 * widgets it was given and, while a bit is set, restarts the pulse. The timer then restyles only
 * the tag, from the colour the last update stored and the time since that update.
 */
#include "gui/panels/status/status_banner.h"

#include <QCoreApplication>
#include <QFrame>
#include <QLabel>

#include <cmath>

namespace {

constexpr int kPulsePeriodMs = 5000;
constexpr int kPulseIntervalMs = 150;

enum class BannerBorder { Dashed, Dotted, Solid, None };

// A missing border is made up for by the margin: 2px of border with no margin and 2px of margin
// with no border inset the content equally, so the viewport keeps its size when the state changes.
QString bannerFrameStyle(BannerBorder border, const QColor& colour) {
  switch (border) {
    case BannerBorder::Dashed:
      return QStringLiteral("QFrame { margin: 0px; border: 2px dashed %1; }").arg(colour.name());
    case BannerBorder::Dotted:
      return QStringLiteral("QFrame { margin: 0px; border: 2px dotted %1; }").arg(colour.name());
    case BannerBorder::Solid:
      return QStringLiteral("QFrame { margin: 0px; border: 2px solid %1; }").arg(colour.name());
    case BannerBorder::None:
      break;
  }
  return QStringLiteral("QFrame { margin: 2px; border: none; }");
}

QString bannerText(const char* text) { return QCoreApplication::translate("TirselMainWindow", text); }

}  // namespace

StatusBanner::StatusBanner(const Widgets& widgets_, QColor highlight_, QColor placeholder_, QObject* parent)
    : QObject(parent), widgets(widgets_), highlight(highlight_), placeholder(placeholder_), current(placeholder_) {
  pulse.setInterval(kPulseIntervalMs);
  connect(&pulse, &QTimer::timeout, this, &StatusBanner::onPulse);
}

void StatusBanner::setResponsiveDesktop(bool responsive) {
  responsiveDesktop = responsive;
  // Zero bits leave the mask as it is, since `bits & ~0` is `bits`.
  update(0, false);
}

void StatusBanner::update(int changed, bool on) {
  bits = on ? bits | changed : bits & ~changed;
  const QString prefix = responsiveDesktop ? bannerText("(RESPONSIVE DESKTOP)") + QStringLiteral("  ") : QString();
  pulse.stop();

  const bool paused = bits & Paused, idle = bits & Idle, live = bits & LiveLink;
  const QColor amber(243, 184, 48), green(119, 178, 42), red(231, 69, 73), purple(177, 96, 159);
  QString word = bannerText("RENDERING");
  QColor colour = placeholder;
  BannerBorder border = BannerBorder::Solid;
  bool liveWord = false;
  // The first match wins, so Paused outranks Idle and both outrank the rendering kinds: bits 0x24
  // (Idle and HqRendering) show IDLE.
  if (paused && live) {
    word = bannerText("PAUSED LIVE LINK"), colour = highlight, border = BannerBorder::Dashed, liveWord = true;
  } else if (paused) {
    word = bannerText("PAUSED"), colour = amber, border = BannerBorder::Dashed;
  } else if (idle && live) {
    word = bannerText("IDLE LIVE LINK"), colour = highlight, border = BannerBorder::Dotted, liveWord = true;
  } else if (idle) {
    word = bannerText("IDLE"), colour = amber, border = BannerBorder::Dotted;
  } else if (bits & HqRendering) {
    word = bannerText("HQ RENDERING"), colour = green;
  } else if (bits & CameraRecording) {
    word = bannerText("CAMERA RECORDING"), colour = red;
  } else if (bits & ViewportCapture) {
    word = bannerText("VIEWPORT CAPTURE"), colour = purple;
  } else if (live) {
    word = bannerText("LIVE LINK"), colour = highlight, liveWord = true;
  } else {
    border = BannerBorder::None;
  }
  if (liveWord && (bits & Session)) word += bannerText(" DALMO");
  current = colour;

  widgets.viewportFrame->setStyleSheet(bannerFrameStyle(border, colour));
  widgets.resolution->setVisible(!paused && !idle);
  widgets.prefix->setText(prefix);
  widgets.state->setText(word);
  widgets.tag->setStyleSheet(QStringLiteral("QWidget { background-color: %1 }").arg(colour.name()));
  // The clock restarts with the timer, so each redraw begins the pulse at full brightness.
  if (bits != 0) {
    sinceRedraw.start();
    pulse.start();
  }
}

QColor StatusBanner::pulseColour(qint64 elapsedMs) const {
  // Brightness falls from 1.0 to 0.5 and climbs back within one period: at 1250 ms the phase is
  // 0.25 and the value 0.75, at 2500 ms it is 0.5. Hue and saturation come from `current`, whose
  // own brightness is not used.
  const double phase = static_cast<double>(elapsedMs % kPulsePeriodMs) / kPulsePeriodMs;
  return QColor::fromHsvF(current.hsvHueF(), current.hsvSaturationF(), static_cast<float>(std::abs(phase - 0.5) + 0.5),
                          1.0F);
}

void StatusBanner::onPulse() {
  widgets.tag->setStyleSheet(
      QStringLiteral("QWidget { background-color: %1 }").arg(pulseColour(sinceRedraw.elapsed()).name()));
}
