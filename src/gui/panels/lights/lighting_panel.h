#pragma once
// The lighting side panels: the Lights page with its "Light lister" group
// (the display-mode switch, the all-lights buttons, the search, type filter
// and sort row, and the scrolling column that holds one row per light), and
// the Environment page's "Sun" group, which takes the sun's panel.

#include "gui/panels/lights/light_lister.h"

class QAbstractButton;
class QGroupBox;
class QToolButton;
class TirselSortToolButton;
class QWidget;

struct LightingPanelWidgets {
  LightListerWidgets lister;
  QGroupBox* listerBox = nullptr;
  QAbstractButton* importLights = nullptr;
  QAbstractButton* ungroupLights = nullptr;
  TirselSortToolButton* sortButton = nullptr;
  // The Environment page's fold-out "Sun" group and its header button.
  QWidget* sunGroup = nullptr;
  QToolButton* sunRollout = nullptr;
};

// Fills the two pages, which have no layout yet.
LightingPanelWidgets buildLightingPanel(QWidget& lightsPage, QWidget& environmentPage);
