#pragma once
// Small buttons of the program's style: the tool windows' close button and
// the map button of the geographic-location editor.

#include <QPushButton>

class TirselCloseButton : public QPushButton {
  Q_OBJECT
 public:
  // Never a dialog's default: Return does not close the window.
  TirselCloseButton();
};

class TirselMapButton : public QPushButton {
  Q_OBJECT
 public:
  TirselMapButton();

  const QString iconPath;
};
