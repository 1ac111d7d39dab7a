#pragma once
// The renderer's state at a glance: a word on a coloured tag in the status
// bar and the viewport frame in the state's colour, solid, dashed or
// dotted; while any state bit is set the tag's background pulses.

#include <QColor>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

class QFrame;
class QLabel;
class QWidget;

class StatusBanner : public QObject {
  Q_OBJECT

 public:
  enum StateBit : int {
    Paused = 0x1,
    CameraRecording = 0x2,
    HqRendering = 0x4,
    ViewportCapture = 0x8,
    LiveLink = 0x10,
    Idle = 0x20,
    Session = 0x40,
  };

  struct Widgets {
    QFrame* viewportFrame;
    QWidget* tag;
    QLabel* prefix;
    QLabel* state;
    QLabel* resolution;
  };

  // `highlight` and `placeholder` are the palette's colours the live-link
  // and the plain rendering states take.
  StatusBanner(const Widgets& widgets, QColor highlight, QColor placeholder, QObject* parent);

  // Adds (`on`) or removes `bits`, then redraws; no bits only redraws.
  void update(int bits, bool on);
  // Other applications get more of the machine: the word takes a prefix.
  void setResponsiveDesktop(bool responsive);

  int stateBits() const { return bits; }
  QColor colour() const { return current; }
  bool pulsing() const { return pulse.isActive(); }
  // The tag's background a pulse `elapsedMs` after the redraw shows.
  QColor pulseColour(qint64 elapsedMs) const;

 private:
  void onPulse();

  Widgets widgets;
  QColor highlight;
  QColor placeholder;
  int bits = 0;
  bool responsiveDesktop = false;
  QColor current;
  QTimer pulse;
  QElapsedTimer sinceRedraw;
};
