#pragma once
// Sliders over short lists: the enum slider picks one (text, value) item and
// shows its text; the render-quality slider picks one of the five quality
// presets and shows its icon and name.

#include <QList>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>

#include "gui/widgets/values/slider.h"

class QLabel;

struct EnumSliderItem {
  QString text;
  QVariant value;
};

class TirselEnumSlider : public QWidget {
  Q_OBJECT
 public:
  // No title label when `title` is empty.
  explicit TirselEnumSlider(const QString& title);

  // The first item is shown and announced at once; each further item
  // widens the slider to the item count.
  void addItem(const QString& text, const QVariant& value);
  // -1 for an invalid value or one no item holds.
  int indexOfValue(const QVariant& value) const;

  // The owner rebuilds the list through `items` and the slider's range, and
  // selects through the slider's value.
  TirselIntSlider* const slider;
  QLabel* const titleLabel;
  QLabel* const valueLabel;
  QList<EnumSliderItem> items;

 Q_SIGNALS:
  void valueChanged(QVariant value);

 private:
  void onSliderValue(int index);
};

class TirselRenderQualitySlider : public QWidget {
  Q_OBJECT
 public:
  // The owner's name of a preset index 0 to 4.
  using PresetNames = std::function<QString(int)>;

  // No caption label when `caption` is empty.
  TirselRenderQualitySlider(const QString& caption, PresetNames owner);

  // The preset's icon and name, the slider left as it is.
  void showPreset(int index);

  const PresetNames owner;
  TirselIntSlider* const slider;
  QLabel* const nameLabel;
  QLabel* const iconLabel;
  QLabel* const captionLabel;
};
