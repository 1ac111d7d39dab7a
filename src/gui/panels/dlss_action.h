#pragma once
// The launcher bar's DLSS quality control: a widget action whose every
// widget is an icon and an enum slider over the DLSS presets the current
// denoiser offers, all kept on the same preset.

#include <QList>
#include <QSet>
#include <QSize>
#include <QVariant>
#include <QWidgetAction>

class TirselEnumSlider;

class TirselDlssAction : public QWidgetAction {
  Q_OBJECT
 public:
  struct Choice {
    QString text;
    QVariant value;
  };

  TirselDlssAction(QObject* parent, QSize iconSize);
  // The base destroys the widgets it made after this part is gone: their
  // sliders must no longer reach the set.
  ~TirselDlssAction() override;

  // The presets a denoiser choice offers, in display order.
  static QList<Choice> choicesFor(int denoiserChoice);

  void addChoice(const QString& text, const QVariant& value);
  void clearChoices() { choices.clear(); }
  // Rebuilds every live slider from the choices; a slider whose preset is
  // gone moves to the first one and announces it.
  void refreshWidgets();
  // Shows `preset` in every live slider that offers it.
  void setCurrentValue(int preset);

  const QSet<TirselEnumSlider*>& liveSliders() const { return sliders; }

 Q_SIGNALS:
  // A slider's choice while the action is shown: the owner writes it.
  // Filling and rebuilding the sliders is silent, so every announcement is
  // a choice.
  void presetChosen(int preset);

 protected:
  QWidget* createWidget(QWidget* parent) override;

 private:
  void onSliderValue(const QVariant& value);

  QSize iconSize;
  QSet<TirselEnumSlider*> sliders;
  QList<Choice> choices;
  bool writing = false;
  QVariant currentValue;
};
