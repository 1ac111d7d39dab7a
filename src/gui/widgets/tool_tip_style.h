#pragma once
// The application style with tool tips that wake up after 400 ms.

#include <QProxyStyle>

class TirselToolTipStyle : public QProxyStyle {
  Q_OBJECT
 public:
  using QProxyStyle::QProxyStyle;
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override;
};
