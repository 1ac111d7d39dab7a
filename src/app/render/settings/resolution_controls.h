#pragma once
// The main window's resolution controls that the application keeps in line
// with the requested and the timeline resolutions. Each is set with its
// signals blocked, so that showing a value asks for no new resolution; a
// missing control is left out.

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QPointer>
#include <QSize>
#include <QSpinBox>

struct ResolutionControls {
  QPointer<QSpinBox> width;
  QPointer<QSpinBox> height;
  // Entries carry their size as a QSize in Qt::UserRole; entry 0 is the
  // custom entry.
  QPointer<QComboBox> preset;
  QPointer<QCheckBox> timeline;
  QPointer<QSpinBox> timelineWidth;
  QPointer<QSpinBox> timelineHeight;
  QPointer<QDoubleSpinBox> timelineAspect;
};

// Width and height where they differ, and the preset entry of that size
// (the first entry when none has it).
void showRequestedResolution(const ResolutionControls& controls, QSize size);
// A size with both sides non-zero checks the timeline box and fills its
// fields (the aspect is width / height); any other unchecks it.
void showTimelineResolution(const ResolutionControls& controls, QSize size);
