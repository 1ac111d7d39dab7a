#pragma once
// How a browser view is set up before its page loads.

#include <QColor>

class QCefSetting {
 public:
  // What the view shows where the page draws nothing, and before it draws.
  void setBackgroundColor(const QColor& color) { background = color; }
  QColor backgroundColor() const { return background; }

 private:
  QColor background = Qt::white;
};
