#pragma once
// The launcher bar's DLSS quality control: a widget action whose every
// widget is an icon and an enum slider over the DLSS presets the current
// denoiser offers, all kept on the same preset.

#include <QList>
#include <QSet>
#include <QSize>
#include <QString>
#include <QVariant>
#include <QWidgetAction>

#include <optional>

class TirselEnumSlider;

// A DLSS quality preset as `upscaleDlssPreset` stores it: the render core's
// upscaler preset number, whose divisor sets the render resolution.
enum class DlssPresetValue : int { Performance = 0, Balanced = 1, Quality = 2, Dlaa = 5 };

class TirselDlssAction : public QWidgetAction {
  Q_OBJECT
 public:
  struct Choice {
    QString text;
    DlssPresetValue value;
  };

  TirselDlssAction(QObject* parent, QSize iconSize);
  // The base destroys the widgets it made after this part is gone: their
  // sliders must no longer reach the set.
  ~TirselDlssAction() override;

  // The presets a denoiser choice offers, in display order.
  static QList<Choice> choicesFor(int denoiserChoice);

  void addChoice(const QString& text, DlssPresetValue value);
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
  void presetChosen(DlssPresetValue preset);

 protected:
  QWidget* createWidget(QWidget* parent) override;

 private:
  void onSliderValue(const QVariant& value);
  // The choice holding `preset`, if any.
  std::optional<DlssPresetValue> offered(int preset) const;

  QSize iconSize;
  QSet<TirselEnumSlider*> sliders;
  QList<Choice> choices;
  bool writing = false;
  // The preset last chosen or shown; none before the first.
  std::optional<DlssPresetValue> currentValue;
};
