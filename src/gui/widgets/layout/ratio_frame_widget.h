#pragma once
// A frame that keeps one child at a fixed aspect ratio inside whatever space
// it gets, by stretching empty cells around it.

#include <QWidget>

class QGridLayout;

class AspectRatioWidget : public QWidget {
  Q_OBJECT
 public:
  AspectRatioWidget(QWidget* child, float aspectWidth, float aspectHeight);
  ~AspectRatioWidget() override;

  void setAspect(float width, float height) {
    aspectWidth = width;
    aspectHeight = height;
  }
  // The stretches that centre the child in `size`, what it shows inside its
  // border at the aspect.
  void fitToSize(QSize size);

 Q_SIGNALS:
  void hovered();

 protected:
  bool event(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // The child's width and height outside what it shows.
  QSize childBorder() const;

  QGridLayout* grid;
  QWidget* child;
  float aspectWidth, aspectHeight;
};
