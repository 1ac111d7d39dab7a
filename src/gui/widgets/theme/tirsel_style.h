#pragma once
// The application style: tool tips that wake up after 400 ms, and tool
// bars' overflow buttons drawn in the tool icons' colour (the base style's
// dark arrows vanish on the dark bars).

#include <QProxyStyle>

class TirselStyle : public QProxyStyle {
  Q_OBJECT
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override;
  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override;
};
