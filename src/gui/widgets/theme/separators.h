#pragma once
// Thin separator lines of the dark palette's bright text colour.

#include <QFrame>

class TirselHSeparator : public QFrame {
  Q_OBJECT
 public:
  TirselHSeparator();
};

class TirselVSeparator : public QFrame {
  Q_OBJECT
 public:
  TirselVSeparator();
};
